# The libraries of the Windows build, from the prefix that scripts/windows-deps fills
# (PM_WINDOWS_DEPS), under the target names the Linux build gets from Debian's packages, so
# that the rest of the build names them once.
if(NOT PM_WINDOWS_DEPS)
  message(FATAL_ERROR "PM_WINDOWS_DEPS must name the prefix that scripts/windows-deps prints.")
endif()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(Threads REQUIRED)
# OpenSSL is linked into the tests only (their HTTPS server); the product uses Schannel and CNG.
set(OPENSSL_ROOT_DIR ${PM_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)

# libzip's static build needs the define that drops its DLL import markers.
add_library(PkgConfig::ZIP INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::ZIP INTERFACE libzip::zip ZLIB::ZLIB bcrypt)
target_compile_definitions(PkgConfig::ZIP INTERFACE ZIP_STATIC)

find_path(PM_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${PM_JSON_INCLUDE_DIR})

# Asio on Windows sockets.
find_path(PM_BOOST_INCLUDE_DIR boost/version.hpp REQUIRED)
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers INTERFACE ${PM_BOOST_INCLUDE_DIR})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0A00
  BOOST_ASIO_NO_DEPRECATED)

# cpp-httplib as its one header, with OpenSSL for the tests' HTTPS server.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32
  cryptui)
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
