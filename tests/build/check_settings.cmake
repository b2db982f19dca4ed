# Secret settings are checked when the project is configured, and a refused
# value is not echoed: the K8K login placeholder (exactly 8 printable ASCII
# characters) and the RTU account mask (exactly 2 hexadecimal digits).
# Configures a small project that only includes the settings file.
set(proj ${WORK}/settings_check)
file(REMOVE_RECURSE ${proj})
file(MAKE_DIRECTORY ${proj})
file(WRITE ${proj}/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(settings_check NONE)\ninclude(${SETTINGS})\n")

function(configure_with name value expect_ok refusal)
  file(REMOVE_RECURSE ${proj}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${proj} -B ${proj}/build "-D${name}=${value}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "a ${name} of the right form was refused:\n${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "a ${name} of the wrong form was accepted")
    endif()
    if(NOT err MATCHES "${name} must be ${refusal}")
      message(FATAL_ERROR "unexpected configure error:\n${err}")
    endif()
    string(FIND "${out}${err}" "${value}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the refused value was printed")
    endif()
  endif()
endfunction()

set(k8k "exactly 8 printable ASCII characters")
configure_with(ZVIO_K8K_PLACEHOLDER "Qw 3$x!~" TRUE "${k8k}")
configure_with(ZVIO_K8K_PLACEHOLDER "Qw3x!~7" FALSE "${k8k}")     # 7 characters
configure_with(ZVIO_K8K_PLACEHOLDER "Qw3x!~7y9" FALSE "${k8k}")   # 9 characters
configure_with(ZVIO_K8K_PLACEHOLDER "Qw3x\t~7y" FALSE "${k8k}")   # a tab is not printable
set(mask "exactly 2 hexadecimal digits")
configure_with(ZVIO_RTU_ACCOUNT_MASK "c3" TRUE "${mask}")
configure_with(ZVIO_RTU_ACCOUNT_MASK "9zz" FALSE "${mask}")   # 3 characters
configure_with(ZVIO_RTU_ACCOUNT_MASK "0x5f" FALSE "${mask}")  # a prefix
configure_with(ZVIO_RTU_ACCOUNT_MASK "Gk" FALSE "${mask}")    # not hexadecimal
# The 7085 account key and IV: hexadecimal digits of one length.
set(k16 "0123456789abcdef")
set(key "exactly 64 hexadecimal digits")
configure_with(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA9876543210" TRUE "${key}")
configure_with(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA987654321" FALSE "${key}")    # 63 digits
configure_with(ZVIO_RTU_ACCOUNT_KEY "${k16}${k16}${k16}FEDCBA987654321g" FALSE "${key}")   # not hexadecimal
set(iv "exactly 32 hexadecimal digits")
configure_with(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF0123456789" TRUE "${iv}")
configure_with(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF01234567890" FALSE "${iv}")   # 33 digits
configure_with(ZVIO_RTU_ACCOUNT_IV "${k16}ABCDEF012345678 " FALSE "${iv}")    # a blank
file(REMOVE_RECURSE ${proj})
