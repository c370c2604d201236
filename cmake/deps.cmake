# Third-party libraries, each as an imported target.
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_package(utf8cpp REQUIRED)  # the one UTF-8 codec, support/utf8.h

# V8 from Debian's libnode, unpacked by scripts/install-deps (the packages conflict with Node.js 20).
set(TAMSO_LIBNODE_ROOT ${CMAKE_SOURCE_DIR}/third_party/libnode/usr CACHE PATH "Unpacked libnode")
set(TAMSO_LIBNODE_LIBDIR ${TAMSO_LIBNODE_ROOT}/lib/x86_64-linux-gnu)
if(NOT EXISTS ${TAMSO_LIBNODE_LIBDIR}/libnode.so.108)
  message(FATAL_ERROR "libnode not found in ${TAMSO_LIBNODE_LIBDIR}; run scripts/install-deps")
endif()
add_library(tamso_v8 SHARED IMPORTED GLOBAL)
set_target_properties(tamso_v8 PROPERTIES
  IMPORTED_LOCATION ${TAMSO_LIBNODE_LIBDIR}/libnode.so.108
  IMPORTED_SONAME libnode.so.108
  INTERFACE_INCLUDE_DIRECTORIES ${TAMSO_LIBNODE_ROOT}/include/node)
# Debian builds V8 without pointer compression or the sandbox; the headers must agree.
target_compile_definitions(tamso_v8 INTERFACE V8_DEPRECATION_WARNINGS=0)

# Programs find libnode.so through their run path, never through LD_LIBRARY_PATH.
set(CMAKE_BUILD_RPATH ${TAMSO_LIBNODE_LIBDIR})
set(CMAKE_INSTALL_RPATH ${TAMSO_LIBNODE_LIBDIR})
