# The static build's own libraries: libcurl from ZORVA_STATIC_CURL (its
# install prefix, built against ZORVA_STATIC_TLS, mbedtls or openssl) and
# simdjson from its single-file source in ZORVA_STATIC_SIMDJSON.
# The archives they need come from the target's multiarch directories.
# Only archives, for these and every library found after: a shared one
# would end the static link.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${ZORVA_STATIC_CURL}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${ZORVA_STATIC_CURL}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
if(ZORVA_STATIC_TLS STREQUAL "openssl")
  set(tls_libraries ssl crypto)
else()
  set(tls_libraries mbedtls mbedx509 mbedcrypto)
endif()
foreach(library ${tls_libraries})
  find_library(ZORVA_STATIC_${library} ${library} REQUIRED)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ZORVA_STATIC_${library}})
endforeach()

add_library(simdjson STATIC ${ZORVA_STATIC_SIMDJSON}/simdjson.cpp)
target_include_directories(simdjson SYSTEM PUBLIC ${ZORVA_STATIC_SIMDJSON})
add_library(simdjson::simdjson ALIAS simdjson)
