# The shared library carries the whole core: the central object's
# constructor is in it (a plain static link would leave the library empty).
execute_process(COMMAND nm -C ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(FIND "${out}" "CQiraIO::CQiraIO()" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${LIB} does not hold CQiraIO::CQiraIO()")
endif()
