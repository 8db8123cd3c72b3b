// call_ptr.h -- the external pointers the .Call entries hand to R, each
// kind with a tag of its own, and the one reader that every entry taking a
// pointer goes through.
//
// A pointer is made with its kind's tag symbol; the reader refuses, with an
// error that names the argument and what it must come from, anything else:
// an R object that is not an external pointer, a pointer of another kind
// (its address would be read as the wrong C++ type), and a pointer whose
// object is gone (cleared by its finalizer, or restored from a saved
// session, where every external pointer is NULL).  Errors are raised before
// any C++ object with a destructor exists.
#ifndef VANDREL_ENGINE_CALL_PTR_H
#define VANDREL_ENGINE_CALL_PTR_H

#include <R.h>
#include <Rinternals.h>

namespace vd {
namespace call {

enum class PtrKind { DecompositionCache, GlmForm };

struct PtrKindInfo {
    const char *tag;    // the tag symbol's name
    const char *maker;  // the entry that makes a pointer of this kind
};

inline PtrKindInfo ptr_kind_info(PtrKind k) {
    if (k == PtrKind::DecompositionCache)
        return {"vandrel_decomposition_cache", "vdr_decomp_cache()"};
    return {"vandrel_glm_form", "vdr_glm_form() or vdr_glm_centres()"};
}

inline SEXP ptr_tag(PtrKind k) { return Rf_install(ptr_kind_info(k).tag); }

// A new pointer of kind k holding nothing yet (the caller protects it,
// registers its finalizer and then sets the address).
inline SEXP make_ptr(PtrKind k) {
    return R_MakeExternalPtr(nullptr, ptr_tag(k), R_NilValue);
}

// The address held by p when p is a pointer of kind k, else nullptr (for
// finalizers, which must not raise errors).
inline void *ptr_addr_or_null(SEXP p, PtrKind k) {
    if (TYPEOF(p) != EXTPTRSXP || R_ExternalPtrTag(p) != ptr_tag(k)) return nullptr;
    return R_ExternalPtrAddr(p);
}

// The object held by the argument `what`, a pointer of kind k; an error
// otherwise.
template <class T>
T *ptr_object(SEXP p, PtrKind k, const char *what) {
    const PtrKindInfo info = ptr_kind_info(k);
    if (TYPEOF(p) != EXTPTRSXP)
        Rf_error("'%s' must be the external pointer made by %s, not an object of type '%s'",
                 what, info.maker, Rf_type2char(TYPEOF(p)));
    if (R_ExternalPtrTag(p) != ptr_tag(k))
        Rf_error("'%s' is an external pointer of another kind: pass the one made by %s",
                 what, info.maker);
    void *a = R_ExternalPtrAddr(p);
    if (!a)
        Rf_error("'%s' has been released (external pointers do not survive a saved "
                 "session): make a new one with %s",
                 what, info.maker);
    return static_cast<T *>(a);
}

}  // namespace call
}  // namespace vd

#endif  // VANDREL_ENGINE_CALL_PTR_H
