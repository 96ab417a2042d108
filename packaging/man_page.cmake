# Writes one compressed manual page for the package, run as
#   cmake -DPAGE=in.1 -DVERSION=1.0 -DOUT=out.1.gz -P man_page.cmake
# (OUT ends in .gz) or, for a program that documents itself with --help,
#   cmake -DHELP=program -DNAME=name -DSUMMARY="what it does" -DVERSION=1.0 -DOUT=out.1.gz -P man_page.cmake
# A written page gets the project's version in its title line; a --help
# page keeps the help text line for line, so the two never disagree.
cmake_minimum_required(VERSION 3.20)

if(DEFINED PAGE)
  file(READ "${PAGE}" text)
  string(REGEX REPLACE "(\n|^)(\\.TH [^\n]*\")([a-z-]+) [0-9.]+\"" "\\1\\2\\3 ${VERSION}\"" text "${text}")
else()
  execute_process(COMMAND "${HELP}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HELP} --help failed")
  endif()
  # roff reads a backslash as an escape, a leading dot or quote as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER "${NAME}" title)
  set(text ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
.BR huewave (1)
")
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${text}")
# -n: no name or time stamp inside, so a rebuild gives the same bytes.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
