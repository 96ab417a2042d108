# Writes the page's shell (SHELL) to OUT with the PNG at ICON inside it as
# a data: URL in place of the word HUEWAVE_ICON_URL.
execute_process(COMMAND base64 -w0 ${ICON} OUTPUT_VARIABLE icon RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 could not read ${ICON}")
endif()
file(READ ${SHELL} page)
string(REPLACE "HUEWAVE_ICON_URL" "data:image/png;base64,${icon}" page "${page}")
file(WRITE ${OUT} "${page}")
