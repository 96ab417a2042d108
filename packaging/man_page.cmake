# Writes one compressed manual page for the package, run as
#   cmake -DPAGE=in.1 -DVERSION=1.0 -DOUT=out.1.gz -P man_page.cmake
# (OUT ends in .gz) or, for a program that documents itself with --help,
#   cmake -DHELP=program -DNAME=name -DSUMMARY="what it does" -DVERSION=1.0 -DOUT=out.1.gz -P man_page.cmake
# A written page gets the project's version in its title line; a --help
# page is made of the help text, word for word, so the two never disagree.
cmake_minimum_required(VERSION 3.20)

if(DEFINED PAGE)
  file(READ "${PAGE}" text)
  string(REGEX REPLACE "(\n|^)(\\.TH [^\n]*\")([a-z-]+) [0-9.]+\"" "\\1\\2\\3 ${VERSION}\"" text "${text}")
else()
  execute_process(COMMAND "${HELP}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HELP} --help failed")
  endif()
  # One list element a line: ';' and brackets would split or join them.
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" help "${help}")
  string(REPLACE "[" "${open}" help "${help}")
  string(REPLACE "]" "${close}" help "${help}")
  string(REGEX REPLACE "\n+$" "" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")

  # Help text as roff text: a backslash is an escape, '-' a hyphen, and a
  # leading dot or quote a request.
  function(roff out text)
    string(STRIP "${text}" text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()

  # The help's parts become the page's: the description, the usage line
  # (SYNOPSIS), the option table (tags, and descriptions a column to their
  # right or below them), then paragraphs, where "Label:" alone heads a
  # section of lines (examples) and "Label: text" a section of text. groff
  # fills the text to the reader's width, so the help's own line lengths
  # never reach the page.
  set(description "")
  set(synopsis "")
  set(body "")
  set(part description)  # then options, then footer
  set(column 0)
  set(lines_block OFF)
  foreach(line IN LISTS lines)
    if(part STREQUAL "description")
      if(line MATCHES "^Usage: ([^ ]+) ?(.*)$")
        roff(name "${CMAKE_MATCH_1}")
        roff(rest "${CMAKE_MATCH_2}")
        set(synopsis ".B ${name}\n${rest}\n")
      elseif(line STREQUAL "Options:")
        string(APPEND body ".SH OPTIONS\n")
        set(part options)
      elseif(NOT line STREQUAL "")
        roff(text "${line}")
        string(APPEND description "${text}\n")
      endif()
    elseif(part STREQUAL "options")
      if(line STREQUAL "")
        set(part footer)
        set(paragraph_start ON)
      elseif(line MATCHES "^  -")
        if(column EQUAL 0 AND line MATCHES "^(  [^ ]+( [^ ]+)*  +)[^ ]")
          string(LENGTH "${CMAKE_MATCH_1}" column)  # where the first option's description starts
        endif()
        string(LENGTH "${line}" length)
        set(gap "")
        if(column GREATER 0 AND length GREATER column)
          math(EXPR before "${column} - 1")
          string(SUBSTRING "${line}" ${before} 1 gap)
        endif()
        if(gap STREQUAL " ")
          string(SUBSTRING "${line}" 0 ${column} tag)
          string(SUBSTRING "${line}" ${column} -1 text)
        else()
          set(tag "${line}")
          set(text "")
        endif()
        roff(tag "${tag}")
        roff(text "${text}")
        string(APPEND body ".TP\n${tag}\n")
        if(NOT text STREQUAL "")
          string(APPEND body "${text}\n")
        endif()
      else()
        roff(text "${line}")  # a description below its tag
        string(APPEND body "${text}\n")
      endif()
    else()
      if(line STREQUAL "")
        if(lines_block)
          string(APPEND body ".ad\n.hy\n.RE\n")
          set(lines_block OFF)
        endif()
        set(paragraph_start ON)
      elseif(paragraph_start AND line MATCHES "^([A-Z][a-z]+( [a-z]+)?):$")
        string(TOUPPER "${CMAKE_MATCH_1}" heading)
        # Each line on its own, a long one continued four columns in.
        string(APPEND body ".SH ${heading}\n.RS 6\n.na\n.nh\n")
        set(lines_block ON)
        set(paragraph_start OFF)
      elseif(lines_block)
        roff(text "${line}")
        string(APPEND body ".ti -4n\n${text}\n.br\n")
      elseif(paragraph_start AND line MATCHES "^([A-Z][a-z]+( [a-z]+)?): (.)(.*)$")
        string(TOUPPER "${CMAKE_MATCH_1}" heading)
        string(TOUPPER "${CMAKE_MATCH_3}" first)
        roff(text "${first}${CMAKE_MATCH_4}")
        string(APPEND body ".SH ${heading}\n${text}\n")
        set(paragraph_start OFF)
      else()
        if(paragraph_start)
          string(APPEND body ".PP\n")
          set(paragraph_start OFF)
        endif()
        roff(text "${line}")
        string(APPEND body "${text}\n")
      endif()
    endif()
  endforeach()
  if(lines_block)
    string(APPEND body ".ad\n.hy\n.RE\n")
  endif()

  string(TOUPPER "${NAME}" title)
  set(text ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
${synopsis}.SH DESCRIPTION
${description}${body}.SH SEE ALSO
.BR huewave (1)
")
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open}" "[" text "${text}")
  string(REPLACE "${close}" "]" text "${text}")
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${text}")
# -n: no name or time stamp inside, so a rebuild gives the same bytes.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
