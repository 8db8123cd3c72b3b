library(testthat)
library(vandrel)
test_check("vandrel")
