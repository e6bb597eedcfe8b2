# Checks that includes between the folders of src/ run only downwards:
#   toolkit/base  <  toolkit  <  shell rooms (items < archive, remote < listing < fileops
#   < thumbnails < search < model < ui < pane)  <  the program's plain libraries (layout/model,
#   layout/panels, settings/text, navigation/places)  <  the program's TMain members (app,
#   layout, settings, commands, navigation).
# The toolkit's base and the shell's core rooms (items .. search) include no toolkit widgets
# and no Qt Widgets header. A folder may always include its own files.
#
# cmake -DSOURCE_DIR=<src> -DWIDGETS_INCLUDE_DIR=<QtWidgets headers> -P CheckRooms.cmake
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()
if(NOT WIDGETS_INCLUDE_DIR OR NOT EXISTS "${WIDGETS_INCLUDE_DIR}/QWidget")
  message(FATAL_ERROR "WIDGETS_INCLUDE_DIR holds no QWidget header: '${WIDGETS_INCLUDE_DIR}'")
endif()

# Folders from the bottom up; each entry is "folder:level:core".
set(folders
  "toolkit/base:0:1"
  "toolkit:1:0"
  "shell/items:2:1"
  "shell/archive:3:1"
  "shell/remote:3:1"
  "shell/listing:4:1"
  "shell/fileops:5:1"
  "shell/thumbnails:6:1"
  "shell/search:6.5:1"
  "shell/model:7:0"
  "shell/ui:8:0"
  "shell/pane:9:0"
  "layout/model:10:0" "layout/panels:10:0" "settings/text:10:0" "navigation/places:10:0"
  "app:11:0" "layout:11:0" "settings:11:0" "commands:11:0" "navigation:11:0")

# The level of an include path such as "shell/items/Namespace.h"; -1 when it names no folder.
function(level_of path out_level out_folder)
  set(best -1)
  set(best_folder "")
  set(best_length 0)
  foreach(entry IN LISTS folders)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 level)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    # The longest folder wins: "toolkit/base/" before "toolkit/".
    if(head STREQUAL "${folder}/" AND length GREATER best_length)
      set(best ${level})
      set(best_folder "${folder}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${out_level} ${best} PARENT_SCOPE)
  set(${out_folder} "${best_folder}" PARENT_SCOPE)
endfunction()

set(faults "")
set(checked 0)
foreach(entry IN LISTS folders)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 level)
  list(GET parts 2 core)
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      if(line MATCHES "\"")
        level_of("${header}" target_level target_folder)
        if(target_level GREATER level)
          string(APPEND faults "${name}: includes ${header} (${target_folder} lies above ${folder})\n")
        elseif(core AND target_folder STREQUAL "toolkit")
          string(APPEND faults "${name}: includes ${header} (the toolkit's widget half)\n")
        endif()
      elseif(core)
        string(REGEX REPLACE "^QtWidgets/" "" bare "${header}")
        # A few compatibility headers stand in both Widgets and Gui; Gui's own are allowed.
        if(header MATCHES "^QtWidgets/" OR (NOT bare MATCHES "/"
            AND EXISTS "${WIDGETS_INCLUDE_DIR}/${bare}"
            AND NOT EXISTS "${WIDGETS_INCLUDE_DIR}/../QtGui/${bare}"
            AND NOT EXISTS "${WIDGETS_INCLUDE_DIR}/../QtCore/${bare}"))
          string(APPEND faults "${name}: includes the Qt Widgets header <${header}>\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
if(faults)
  message(FATAL_ERROR "Includes that run against the layering:\n${faults}")
endif()
