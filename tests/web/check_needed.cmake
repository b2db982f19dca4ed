# cmake -DLIB=<shared library> -DWANT_CURL=ON|OFF -P check_needed.cmake
# Checks that libcurl is, or is not, among the library's NEEDED entries.
execute_process(COMMAND readelf -d ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${LIB} failed")
endif()
string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[libcurl[^]]*\\]" curl "${dyn}")
if(WANT_CURL AND NOT curl)
  message(FATAL_ERROR "${LIB} does not need libcurl")
elseif(NOT WANT_CURL AND curl)
  message(FATAL_ERROR "${LIB} needs libcurl: ${curl}")
endif()
