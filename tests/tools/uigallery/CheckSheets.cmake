# Runs the gallery into a fresh folder and checks that every sheet is a PNG file.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "uigallery failed: ${result}")
endif()
foreach(sheet scrollbars menubar titlebar textboxes loglabel sliders knobs buttons meter alert about vmot
    editor editor-visual editor-compact editor-question editor-greyed editor-alert editor-round-trip
    devtools-parameters devtools-valuetree devtools-components devtools-system devtools-loading)
  set(png ${OUT}/${sheet}.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "missing sheet ${png}")
  endif()
  file(READ ${png} magic LIMIT 8 HEX)
  if(NOT magic STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "not a PNG file: ${png}")
  endif()
endforeach()
