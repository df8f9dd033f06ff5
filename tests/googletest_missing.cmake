# The one test registered when GoogleTest was not found while configuring.
message(FATAL_ERROR "The tests were not built: GoogleTest was not found when the build folder "
  "was configured. On Debian: apt-get install googletest libgtest-dev, then run the test "
  "command again (it configures afresh).")
