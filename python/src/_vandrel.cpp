// _vandrel.cpp -- Python's door to the engine (pybind11 over NumPy arrays).
//
// Each function takes Fortran-ordered float64 arrays (the Python layer makes
// them so), calls the engine with the GIL released, and returns NumPy
// arrays.  Checks of the user's arguments and the messages for statuses
// live in the Python layer, as in R's; a shape mismatch here is a
// programming error of that layer (ValueError).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tps_engine.h"
#include "kernel/kernel.h"
#include "vandrel.h"

namespace py = pybind11;
using farray = py::array_t<double, py::array::f_style | py::array::forcecast>;

namespace {

void need(bool ok, const std::string &msg) {
    if (!ok) throw py::value_error(msg);
}

int rows(const farray &a) { return static_cast<int>(a.shape(0)); }
int cols(const farray &a) { return a.ndim() > 1 ? static_cast<int>(a.shape(1)) : 1; }

py::array_t<double> vec(const std::vector<double> &v, std::size_t len) {
    py::array_t<double> r(static_cast<py::ssize_t>(len));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(len), r.mutable_data());
    return r;
}

farray mat(const std::vector<double> &v, int nr, int nc) {
    farray r({nr, nc});
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nr) * nc, r.mutable_data());
    return r;
}

// The full thin-plate fit (vd::tps_engine).  lamrange None: lambda chosen
// by the criterion (0 GCV, 1 GML) over ngrid points and a refinement;
// otherwise log10(n lambda) limits (equal: lambda fixed).
py::dict tps_fit(farray x, farray y, int m, py::object covar, py::object weights,
                 py::object lamrange, double df, int criterion, int ngrid, bool hat,
                 int decomp) {
    need(x.ndim() == 2, "x must be a matrix");
    vd::TpsInput in;
    in.n = rows(x);
    in.d = cols(x);
    in.x = x.data();
    need(y.ndim() == 1 && rows(y) == in.n, "y must have one value per row of x");
    in.y = y.data();
    in.m = m;
    farray cv, w, lr;
    if (!covar.is_none()) {
        cv = covar.cast<farray>();
        need(cv.ndim() == 2 && rows(cv) == in.n, "covar must have a row per observation");
        in.ncovar = cols(cv);
        if (in.ncovar > 0) in.covar = cv.data();
    }
    if (!weights.is_none()) {
        w = weights.cast<farray>();
        need(w.ndim() == 1 && rows(w) == in.n, "weights must have one value per observation");
        in.weights = w.data();
    }
    if (!lamrange.is_none()) {
        lr = lamrange.cast<farray>();
        need(lr.size() == 2, "lamrange must hold two limits");
        in.lambda_given = true;
        in.lamrange[0] = lr.data()[0];
        in.lamrange[1] = lr.data()[1];
    }
    in.df = df;
    in.criterion = criterion;
    in.ngrid = ngrid;
    in.hat = hat;
    need(decomp >= 0 && decomp <= 3, "decomp must be 0, 1, 2 or 3");
    in.decomp = decomp;

    vd::TpsOutput out;
    {
        py::gil_scoped_release nogil;
        vd::tps_engine(in, out);
    }
    py::dict r;
    r["info"] = out.info;
    r["npts"] = out.npos;
    if (out.lamrange.size() == 2) {
        const int ldcrit = in.ngrid > 0 ? in.ngrid : 1;
        r["pts"] = mat(out.pts, in.n, in.d);
        if (in.ncovar > 0) r["covar"] = mat(out.covar, in.n, in.ncovar);
        r["y"] = vec(out.y, out.y.size());
        r["hatdiag"] = vec(out.hatdiag, out.hatdiag.size());
        r["lamrange"] = vec(out.lamrange, 2);
        r["rsum"] = vec(out.rsum, out.rsum.size());
        py::array_t<int> is(4);
        std::copy(out.isum.begin(), out.isum.end(), is.mutable_data());
        r["isum"] = is;
        r["coef"] = vec(out.coef, out.coef.size());
        r["sv"] = vec(out.sv, out.sv.size());
        r["crit"] = mat(out.crit, ldcrit, 3);
        r["critsum"] = mat(out.critsum, 3, 3);
    }
    return r;
}

// Values or derivatives of a fitted surface (vd::eval_surface); returns
// (status, out) with out nnew x surface_columns(d, deriv).
py::tuple eval_surface(farray newpts, farray centres, farray coef, int m, int ncov,
                       py::object newcov, int deriv, int nthreads) {
    need(newpts.ndim() == 2 && centres.ndim() == 2 && cols(newpts) == cols(centres),
         "newpts and centres must be matrices with the same number of columns");
    const int nnew = rows(newpts), d = cols(newpts), nb = rows(centres);
    farray z;
    const double *zp = nullptr;
    int ldz = 1;
    if (ncov > 0 && deriv == 0) {
        z = newcov.cast<farray>();
        need(z.ndim() == 2 && rows(z) == nnew && cols(z) == ncov,
             "newcov must have a row per point and a column per covariate");
        zp = z.data();
        ldz = std::max(nnew, 1);
    }
    const long long nout = (deriv >= 0 && deriv <= 2) ? vd::surface_columns(d, deriv) : 1;
    farray out({nnew, static_cast<int>(nout)});
    int st;
    {
        py::gil_scoped_release nogil;
        st = vd::eval_surface(m, d, nnew, newpts.data(), std::max(nnew, 1), nb, centres.data(),
                              std::max(nb, 1), ncov, zp, ldz, coef.data(),
                              static_cast<int>(coef.size()), deriv, nthreads,
                              out.mutable_data(), std::max(nnew, 1));
    }
    return py::make_tuple(st, out);
}

// The monomials of degree < m at the rows of pts (dmaketg_), n x npoly.
farray poly_matrix(int m, farray pts) {
    need(pts.ndim() == 2, "pts must be a matrix");
    int n = rows(pts), d = cols(pts), ld = std::max(n, 1), nc = 0, ldc = 1, npoly = 0,
        info = 0;
    const int np = mkpoly_(&m, &d);
    need(np > 0, "no polynomial part for this order and dimension");
    farray t({n, np});
    std::vector<int> iw(d);
    double dummy = 0.0;
    {
        py::gil_scoped_release nogil;
        dmaketg_(&m, &n, &d, const_cast<double *>(pts.data()), &ld, &dummy, &ldc, &nc, &npoly,
                 t.mutable_data(), &ld, iw.data(), &info);
    }
    need(info == 0, "building the polynomial part failed");
    return t;
}

// The semi-kernel between the rows of p1 and those of p2, n1 x n2.
farray kernel_matrix(int m, farray p1, farray p2) {
    need(p1.ndim() == 2 && p2.ndim() == 2 && cols(p1) == cols(p2),
         "p1 and p2 must be matrices with the same number of columns");
    int n1 = rows(p1), n2 = rows(p2), d = cols(p1), ld1 = std::max(n1, 1),
        ld2 = std::max(n2, 1);
    farray k({n1, n2});
    if (n1 > 0 && n2 > 0) {
        py::gil_scoped_release nogil;
        vd::kernel_matrix(&m, &n1, &d, const_cast<double *>(p1.data()), &ld1, &n2,
                          const_cast<double *>(p2.data()), &ld2, k.mutable_data(), &ld1);
    }
    return k;
}

}  // namespace

PYBIND11_MODULE(_engine, mod) {
    mod.doc() = "The thin-plate engine (compiled).";
    mod.def("tps_fit", &tps_fit, py::arg("x"), py::arg("y"), py::arg("m"),
            py::arg("covar") = py::none(), py::arg("weights") = py::none(),
            py::arg("lamrange") = py::none(), py::arg("df") = 0.0, py::arg("criterion") = 0,
            py::arg("ngrid") = 80, py::arg("hat") = true, py::arg("decomp") = 1);
    mod.def("eval_surface", &eval_surface, py::arg("newpts"), py::arg("centres"),
            py::arg("coef"), py::arg("m"), py::arg("ncov") = 0,
            py::arg("newcov") = py::none(), py::arg("deriv") = 0, py::arg("nthreads") = 1);
    mod.def("poly_matrix", &poly_matrix);
    mod.def("kernel_matrix", &kernel_matrix);
    mod.def("npoly", [](int m, int d) { return mkpoly_(&m, &d); });
}
