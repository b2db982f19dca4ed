# The K8K login placeholder is checked when the project is configured:
# exactly 8 printable ASCII characters, and a refused value is not echoed.
# Configures a small project that only includes the settings file.
set(proj ${WORK}/settings_check)
file(REMOVE_RECURSE ${proj})
file(MAKE_DIRECTORY ${proj})
file(WRITE ${proj}/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(settings_check NONE)\ninclude(${SETTINGS})\n")

function(configure_with value expect_ok)
  file(REMOVE_RECURSE ${proj}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${proj} -B ${proj}/build "-DZVIO_K8K_PLACEHOLDER=${value}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "an 8-character placeholder was refused:\n${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "a placeholder of the wrong form was accepted")
    endif()
    if(NOT err MATCHES "ZVIO_K8K_PLACEHOLDER must be exactly 8 printable ASCII characters")
      message(FATAL_ERROR "unexpected configure error:\n${err}")
    endif()
    string(FIND "${out}${err}" "${value}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the refused value was printed")
    endif()
  endif()
endfunction()

# The account key and IV: hexadecimal digits of one length, refused
# values not echoed.
function(configure_hex name value expect_ok what)
  file(REMOVE_RECURSE ${proj}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${proj} -B ${proj}/build "-D${name}=${value}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: a valid value was refused:\n${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: a value of the wrong form was accepted")
    endif()
    if(NOT err MATCHES "${name} must be exactly ${what}")
      message(FATAL_ERROR "unexpected configure error:\n${err}")
    endif()
    string(FIND "${out}${err}" "${value}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the refused ${name} was printed")
    endif()
  endif()
endfunction()
set(k16 "0123456789abcdef")
configure_hex(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA9876543210" TRUE "")
configure_hex(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA987654321" FALSE "64 hexadecimal digits")
configure_hex(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA987654321g" FALSE "64 hexadecimal digits")
configure_hex(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF0123456789" TRUE "")
configure_hex(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF01234567890" FALSE "32 hexadecimal digits")
configure_hex(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF012345678 " FALSE "32 hexadecimal digits")

configure_with("Qw 3$x!~" TRUE)
configure_with("Qw3x!~7" FALSE)     # 7 characters
configure_with("Qw3x!~7y9" FALSE)   # 9 characters
configure_with("Qw3x\t~7y" FALSE)   # a tab is not printable
file(REMOVE_RECURSE ${proj})
