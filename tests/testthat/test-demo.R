# The demo script writes its picture where it is told (build/ under make) and
# leaves the working directory as it was.
test_that("the demo writes its picture to the output directory only", {
  script <- normalizePath(file.path("..", "..", "tools", "demo.R"), mustWork = FALSE)
  skip_if_not(file.exists(script), "the demo script is not part of an installed package")
  skip_if_not(capabilities("cairo"), "no cairo device")
  lib <- dirname(system.file(package = "vandrel"))
  out <- withr::local_tempdir()
  cwd <- withr::local_tempdir()
  log <- withr::with_dir(cwd, system2(file.path(R.home("bin"), "Rscript"),
                                      c(shQuote(script), shQuote(lib), shQuote(out)),
                                      stdout = TRUE, stderr = TRUE))
  expect_true(file.exists(file.path(out, "demo.png")), info = paste(log, collapse = "\n"))
  expect_length(list.files(cwd), 0L)
})
