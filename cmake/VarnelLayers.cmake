# varnel_layer(name folder [EXCLUDE subfolder...] DEPS libs...)
# Makes the static library varnel_<name> from every .cpp under <folder>,
# leaving out the excluded subfolders (which are layers of their own).
# A folder with no sources yet gives an interface library, so the ladder
# stays whole while the project grows.
function(varnel_layer name folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}/")
  endforeach()
  set(target varnel_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VARNEL_LAYERS ${name})
endfunction()

# Every build checks the ladder at link time unless told not to.
option(VARNEL_LINK_LAYERS "Link each layer alone against only the layers below" ON)

# varnel_link_layers()
# Call once every layer and its libraries are known; does nothing when
# VARNEL_LINK_LAYERS is off. Links each layer once
# more, as the shared library varnel_<name>_linked made of the whole of its
# archive, against the archives of the layers it names (those below it) and
# its own other libraries only, with every symbol resolved at link time
# (-z defs). A lower layer that calls into a higher one then fails to link
# however it reached the declaration (an include the layer check cannot
# follow, an elaborated type, a function declared by hand), while programs go
# on linking every layer. The layers below come as archives, not as their own
# shared libraries: those export nothing, symbols being hidden by default.
# Nothing is compiled again: the archives are already position-independent.
function(varnel_link_layers)
  if(NOT VARNEL_LINK_LAYERS)
    return()
  endif()
  # Clang links no sanitizer runtime into a shared library unless asked: the
  # check's libraries take the runtime's shared form (they are never loaded).
  set(runtime)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VARNEL_SANITIZE OR VARNEL_FUZZ))
    set(runtime -shared-libsan)
  endif()
  set(checks)
  get_property(layers GLOBAL PROPERTY VARNEL_LAYERS)
  foreach(name IN LISTS layers)
    set(target varnel_${name})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()  # no code of its own yet
    endif()
    set(linked ${target}_linked)
    # A shared library needs a source of its own; its code is the archive's.
    set(stub ${CMAKE_BINARY_DIR}/varnel_layers/${name}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// The layer ${name}, linked on its own.\n")
    add_library(${linked} SHARED ${stub})
    # The archive once whole, then as the usual library, which brings the
    # layers below and its own libraries.
    target_link_libraries(${linked} PRIVATE -Wl,--whole-archive $<TARGET_FILE:${target}> -Wl,--no-whole-archive
                          ${target})
    target_link_options(${linked} PRIVATE -Wl,-z,defs ${runtime})
    set_target_properties(${linked} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/varnel_layers)
    list(APPEND checks ${linked})
  endforeach()
  # varnel_layer_links: every layer's own link, for programs to depend on.
  add_custom_target(varnel_layer_links)
  if(checks)
    add_dependencies(varnel_layer_links ${checks})
  endif()
endfunction()
