# Plug-ins of the manager's tests. tamso_probe_plugin(OUT [NAME n] [VERSION v] [EVENT pattern] [TRAP_ON event] [BARE] [WASI])
# builds tests/fixtures/plugins/probe with that manifest into ${TAMSO_PLUGIN_FIXTURE_DIR}/OUT.plugin;
# tamso_manager_c_plugin(mistyped mistyped mistyped NODEPS) builds the plug-in whose get-manifest has another type.
include(${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/plugins.cmake)

function(tamso_manager_c_plugin out dir world)
  cmake_parse_arguments(ARG "NODEPS" "WIT" "DEFINES" ${ARGN})
  if(NOT ARG_WIT)
    set(ARG_WIT wit)
  endif()
  set(src ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/${dir})
  set(build ${CMAKE_CURRENT_BINARY_DIR}/plugin-build/${out})
  set(target ${TAMSO_PLUGIN_FIXTURE_DIR}/${out}.plugin)
  file(GLOB sources CONFIGURE_DEPENDS ${src}/*.c)
  file(GLOB wit CONFIGURE_DEPENDS ${src}/${ARG_WIT}/*.wit ${CMAKE_SOURCE_DIR}/wit/tamso-plugins/*.wit)
  set(deps_command ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/wit/tamso-plugins ${build}/wit/deps/tamso-plugins)
  if(ARG_NODEPS)
    set(deps_command ${CMAKE_COMMAND} -E true)
  endif()
  set(defines)
  foreach(define ${ARG_DEFINES})
    list(APPEND defines -D${define})
  endforeach()
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${build}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${build}/wit/deps ${TAMSO_PLUGIN_FIXTURE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${src}/${ARG_WIT} ${build}/wit
    COMMAND ${deps_command}
    COMMAND ${TAMSO_WASM_CC} --target=wasm32-wasi --sysroot=/usr -O2 -mexec-model=reactor ${defines}
            -o ${build}/core.wasm ${sources}
    COMMAND ${TAMSO_JCO} embed --wit ${build}/wit --world-name ${world} -o ${build}/embed.wasm ${build}/core.wasm
    COMMAND ${TAMSO_JCO} new --wasi-reactor -o ${target} ${build}/embed.wasm
    DEPENDS ${sources} ${wit}
    COMMENT "Building test plug-in ${out}"
    VERBATIM)
  add_custom_target(tamso_plugin_${out} DEPENDS ${target})
  add_dependencies(tamso_plugin_fixtures tamso_plugin_${out})
endfunction()

function(tamso_probe_plugin out)
  cmake_parse_arguments(ARG "BARE;WASI" "NAME;VERSION;EVENT;TRAP_ON" "" ${ARGN})
  set(defines)
  if(ARG_NAME)
    list(APPEND defines "PROBE_NAME=\"${ARG_NAME}\"")
  endif()
  if(ARG_VERSION)
    list(APPEND defines "PROBE_VERSION=\"${ARG_VERSION}\"")
  endif()
  if(ARG_EVENT)
    list(APPEND defines "PROBE_EVENT=\"${ARG_EVENT}\"")
  endif()
  if(ARG_TRAP_ON)
    list(APPEND defines "PROBE_TRAP_ON=\"${ARG_TRAP_ON}\"")
  endif()
  if(ARG_WASI)
    list(APPEND defines PROBE_WASI)
  endif()
  set(wit wit)
  set(world probe)
  if(ARG_BARE)
    list(APPEND defines PROBE_BARE)
    set(wit wit-manifest)
    set(world probe-manifest)
  endif()
  tamso_manager_c_plugin(${out} probe ${world} WIT ${wit} DEFINES ${defines})
endfunction()
