# What the tests need beyond the programs' own build: GoogleTest for the unit
# tests, and a python3 with xlrd for the end-to-end tests and vorpex-report's.
# A build without them still makes the programs: it says once what is missing
# and leaves the tests out, unless REQUIRE_TESTS makes that an error.
macro(find_test_dependencies)
  set(missing_test_dependencies "")
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND missing_test_dependencies "GoogleTest (Debian: libgtest-dev)")
  endif()
  # The end-to-end tests run the real programs under the first python3 that
  # has the modules they import: Debian's /usr/bin/python3 with python3-xlrd,
  # as a rule, since a python3 found first on PATH may lack Debian's modules.
  find_program(PATH_PYTHON NAMES python3)
  set(E2E_PYTHON "")
  foreach(candidate /usr/bin/python3 ${PATH_PYTHON})
    if(NOT E2E_PYTHON AND EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import xlrd" RESULT_VARIABLE lacks_modules
                      OUTPUT_QUIET ERROR_QUIET)
      if(lacks_modules EQUAL 0)
        set(E2E_PYTHON ${candidate})
      endif()
    endif()
  endforeach()
  if(NOT E2E_PYTHON)
    list(APPEND missing_test_dependencies "python3 with the xlrd module (Debian: python3-xlrd)")
  endif()
  if(missing_test_dependencies)
    list(JOIN missing_test_dependencies " and " missing_text)
    if(REQUIRE_TESTS)
      message(FATAL_ERROR "The tests need ${missing_text}. bash tests/run installs them.")
    endif()
    message(NOTICE "Building the programs without the tests: missing ${missing_text}. "
                   "bash tests/run installs them and runs the tests.")
    set(BUILD_TESTING OFF)
  endif()
endmacro()
