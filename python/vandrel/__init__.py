"""Thin-plate smoothing splines in any dimension, the smoothing parameter
chosen from the data by generalized cross-validation (GCV) or generalized
maximum likelihood (GML), with the conventions of scikit-learn."""

from ._krylov import EngineWarning
from ._spline import ThinPlateSpline

__all__ = ["ThinPlateSpline", "EngineWarning"]
__version__ = "0.1.0"
