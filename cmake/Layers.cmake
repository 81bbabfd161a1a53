# Two layers: ovtcore (no Qt Widgets: service client, object model, readers,
# encryption, settings, workers, synch engine) and ovtgui (windows, dialogs,
# views, delegates, icon-painting models) on top of it. Files stay in their
# subsystem folders; each folder's CMakeLists.txt calls ovt_layer_sources()
# and names its GUI files, everything else in the folder goes to the core.
# Only the project root is on the include path: other folders' headers are
# included as "folder/Header.h".
add_library(ovtcore STATIC)
set_target_properties(ovtcore PROPERTIES UNITY_BUILD ${OVT_UNITY})
target_include_directories(ovtcore PUBLIC ${PROJECT_SOURCE_DIR})
# Qt's own include root would still reach <QtWidgets/...>; every widget header
# includes this one first, so the core gets a copy that stops the build.
set(_guard ${PROJECT_BINARY_DIR}/core-guard)
file(WRITE ${_guard}/QtWidgets/qtwidgetsglobal.h
     "#error \"The core library has no widgets: move this file to the folder's GUI_SOURCES\"\n")
target_include_directories(ovtcore BEFORE PRIVATE ${_guard})
ovt_target_defaults(ovtcore)
ovt_precompile(ovtcore ${OVT_PCH_CORE})
# Each function and datum in a section of its own: the program without
# windows drops what it never reaches (Qt's generated code ties every class
# of the library together), and with it the libraries only that code calls.
target_compile_options(ovtcore PRIVATE -ffunction-sections -fdata-sections)

# Public where a core header needs it: QObject everywhere, libcurl's types
# in RestClient.h, the HTTP server's handler in the redirect handler, and
# Qt GUI's value types (QPolygonF) in the rating value that metadata carries.
# Qt Widgets is not linked: a widget include in a core file doesn't build.
target_link_libraries(ovtcore
  PUBLIC Qt5::Core Qt5::Gui CURL::libcurl httpserver
  PRIVATE Qt5::Network Qt5::Concurrent QuaZip::QuaZip easylogging)

add_library(ovtgui STATIC)
set_target_properties(ovtgui PROPERTIES UNITY_BUILD ${OVT_UNITY})
ovt_target_defaults(ovtgui)
ovt_precompile(ovtgui ${OVT_PCH_GUI})
target_link_libraries(ovtgui
  PUBLIC ovtcore Qt5::Widgets
  PRIVATE easylogging)

# ovt_layer_sources([GUI_SOURCES name...] [EXCLUDE name...])
# A name with an extension is that file; a bare name (a class) stands for its
# .cpp, .h and .ui files in the folder.
function(ovt_layer_sources)
  cmake_parse_arguments(ARG "" "" "GUI_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  set(_gui)
  foreach(_name IN LISTS ARG_GUI_SOURCES)
    get_filename_component(_ext ${_name} EXT)
    if(_ext)
      set(_files)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_name})
        set(_files ${CMAKE_CURRENT_SOURCE_DIR}/${_name})
      endif()
    else()
      set(_files)
      foreach(_e .cpp .h .ui)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_name}${_e})
          list(APPEND _files ${CMAKE_CURRENT_SOURCE_DIR}/${_name}${_e})
        endif()
      endforeach()
    endif()
    if(NOT _files)
      message(FATAL_ERROR "GUI_SOURCES names ${_name}, which ${CMAKE_CURRENT_SOURCE_DIR} lacks")
    endif()
    list(APPEND _gui ${_files})
  endforeach()
  set(_core ${_all})
  foreach(_name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _core ${CMAKE_CURRENT_SOURCE_DIR}/${_name})
  endforeach()
  if(_gui)
    list(REMOVE_ITEM _core ${_gui})
    target_sources(ovtgui PRIVATE ${_gui})
  endif()
  if(_core)
    target_sources(ovtcore PRIVATE ${_core})
  endif()
endfunction()

# AUTOMOC misses a header added to a folder: the glob re-runs CMake, but the
# autogen step's stamp doesn't depend on the source list. When the list
# changed, the stamp goes, so the step runs again.
function(ovt_autogen_follows_sources target)
  get_target_property(_sources ${target} SOURCES)
  list(SORT _sources)
  set(_list ${PROJECT_BINARY_DIR}/${target}-sources.txt)
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL "${_sources}")
    file(WRITE ${_list} "${_sources}")
    file(REMOVE ${PROJECT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
# Once every folder has added its files.
cmake_language(DEFER CALL ovt_autogen_follows_sources ovtcore)
cmake_language(DEFER CALL ovt_autogen_follows_sources ovtgui)

# ovt_unity_alone(name...)
# Files of the folder that a batched build (OVT_UNITY) compiles on their own:
# each keeps file-local helpers whose names other files of the folder reuse.
function(ovt_unity_alone)
  foreach(_name IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${_name}
      TARGET_DIRECTORY ovtcore ovtgui PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
