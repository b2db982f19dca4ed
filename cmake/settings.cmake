# Values the library, the tool, the simulator and the test fixtures share.
# Some of them act as secrets: they are only ever compiled in from the
# generated header and never logged or printed.

set(ZVIO_K8K_PLACEHOLDER "Zv!8kQ2m" CACHE STRING
    "Password sent by the K8K module login when none is given (8 printable ASCII characters)")
set(ZVIO_MODEL_LIST_PASSPHRASE "Hq7vR2xLp9Wd4Ks8Mt3Nb6Zc1Yf5Gj0A" CACHE STRING
    "Pass phrase of the enciphered model list (32 printable ASCII characters)")
set(ZVIO_CHALLENGE_ID "5831" CACHE STRING
    "Challenge id of the device web login (4 decimal digits)")
set(ZVIO_FACTORY_PASSWORD "tulp" CACHE STRING
    "Factory password shown in the firmware report")
set(ZVIO_PASSWORD_TABLE "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:<=>?@[]^_{|}~" CACHE STRING
    "Characters allowed in a new device password (1 to 128 printable ASCII characters)")

# RTU-controller client: the one-byte account mask, shared with the device.
set(ZVIO_RTU_ACCOUNT_MASK "5A" CACHE STRING
    "Account mask of the RTU-controller account commands (two hexadecimal digits)")
# 7085 account messages: AES-256-CBC key and IV, the device's own values.
set(ZVIO_RTU_ACCOUNT_KEY "3f9a1c7e52b84d06e1a73c59f20b8d4e6c1f95a07e3b2d48c0f6a91e57d2b3c8" CACHE STRING
    "AES-256 key of the 7085 account messages (64 hexadecimal digits)")
set(ZVIO_RTU_ACCOUNT_IV "8e2d5b1f07c49a36d1e85f2c6b094a7e" CACHE STRING
    "AES initialisation vector of the 7085 account messages (32 hexadecimal digits)")

function(zvio_check_setting name regex what)
  if(NOT "${${name}}" MATCHES "${regex}")
    message(FATAL_ERROR "${name} must be ${what}")
  endif()
endfunction()
zvio_check_setting(ZVIO_K8K_PLACEHOLDER "^[ -~]([ -~])([ -~])([ -~])([ -~])([ -~])([ -~])([ -~])$" "exactly 8 printable ASCII characters")
string(LENGTH "${ZVIO_MODEL_LIST_PASSPHRASE}" _zv_len)
if(NOT _zv_len EQUAL 32 OR NOT "${ZVIO_MODEL_LIST_PASSPHRASE}" MATCHES "^[ -~]+$")
  message(FATAL_ERROR "ZVIO_MODEL_LIST_PASSPHRASE must be exactly 32 printable ASCII characters")
endif()
zvio_check_setting(ZVIO_CHALLENGE_ID "^[0-9][0-9][0-9][0-9]$" "exactly 4 decimal digits")
string(LENGTH "${ZVIO_PASSWORD_TABLE}" _zv_len)
if(_zv_len LESS 1 OR _zv_len GREATER 128 OR NOT "${ZVIO_PASSWORD_TABLE}" MATCHES "^[ -~]+$")
  message(FATAL_ERROR "ZVIO_PASSWORD_TABLE must be 1 to 128 printable ASCII characters")
endif()

zvio_check_setting(ZVIO_RTU_ACCOUNT_MASK "^[0-9A-Fa-f][0-9A-Fa-f]$" "exactly 2 hexadecimal digits")
zvio_check_setting(ZVIO_RTU_ACCOUNT_KEY "^[0-9A-Fa-f]+$" "exactly 64 hexadecimal digits")
string(LENGTH "${ZVIO_RTU_ACCOUNT_KEY}" _zv_len)
if(NOT _zv_len EQUAL 64)
  message(FATAL_ERROR "ZVIO_RTU_ACCOUNT_KEY must be exactly 64 hexadecimal digits")
endif()
zvio_check_setting(ZVIO_RTU_ACCOUNT_IV "^[0-9A-Fa-f]+$" "exactly 32 hexadecimal digits")
string(LENGTH "${ZVIO_RTU_ACCOUNT_IV}" _zv_len)
if(NOT _zv_len EQUAL 32)
  message(FATAL_ERROR "ZVIO_RTU_ACCOUNT_IV must be exactly 32 hexadecimal digits")
endif()
# Hexadecimal text as the body of a C byte-array initialiser.
function(zvio_hex_bytes out value)
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
zvio_hex_bytes(ZVIO_RTU_ACCOUNT_KEY_C "${ZVIO_RTU_ACCOUNT_KEY}")
zvio_hex_bytes(ZVIO_RTU_ACCOUNT_IV_C "${ZVIO_RTU_ACCOUNT_IV}")

# Turn a value into the body of a C string literal.
function(zvio_c_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

zvio_c_escape(ZVIO_K8K_PLACEHOLDER_C "${ZVIO_K8K_PLACEHOLDER}")
# The model-list pass phrase is kept in four pieces that are joined at run time.
foreach(i 0 1 2 3)
  math(EXPR _zv_off "${i} * 8")
  string(SUBSTRING "${ZVIO_MODEL_LIST_PASSPHRASE}" ${_zv_off} 8 _zv_piece)
  zvio_c_escape(ZVIO_MODEL_LIST_PASSPHRASE_${i}_C "${_zv_piece}")
endforeach()
zvio_c_escape(ZVIO_FACTORY_PASSWORD_C "${ZVIO_FACTORY_PASSWORD}")
zvio_c_escape(ZVIO_PASSWORD_TABLE_C "${ZVIO_PASSWORD_TABLE}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/zvio_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/zvio_settings.h @ONLY)
add_library(zvio_settings INTERFACE)
target_include_directories(zvio_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
