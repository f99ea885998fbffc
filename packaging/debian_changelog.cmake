# Writes Debian's changelog for the package from CHANGELOG.md, which is kept
# by hand: each "## VERSION (YYYY-MM-DD)" heading becomes an entry, each
# "- " item (with its indented continuation lines) a "  * " line of it, a
# paragraph under the heading one more, and "### " subheadings the
# "  [ ... ]" groups Debian's changelogs use. Nothing of a section is left
# out: a section under a heading of no version and date ("## Unreleased")
# that holds anything stops with an error, since its entry could name no
# version; an empty one is passed over. What comes before the first "## "
# heading is the file's title.
#
#   cmake -DSOURCE=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=name
#         -DMAINTAINER="Name <address>" -P debian_changelog.cmake

file(STRINGS ${SOURCE} lines ENCODING UTF-8)
set(days Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# The RFC 5322 date of YYYY-MM-DD at midnight UTC, its weekday by Zeller.
function(rfc_date year month day out)
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  set(y ${year})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday
       "(${d} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + 6) % 7")
  list(GET days ${weekday} name)
  math(EXPR monthIndex "${month} - 1")
  list(GET months ${monthIndex} monthName)
  set(${out} "${name}, ${day} ${monthName} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(trailer "")
set(undated "")
set(in_paragraph FALSE)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    string(APPEND text "${trailer}")
    rfc_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
    string(APPEND text "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
    set(undated "")
  elseif(line MATCHES "^## (.*)$")
    string(APPEND text "${trailer}")
    set(trailer "")
    set(undated "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(in_paragraph FALSE)
    continue()
  elseif(NOT undated STREQUAL "")
    message(FATAL_ERROR
            "${SOURCE}:${number}: the section \"${undated}\" names no version "
            "and date, so the package's changelog cannot hold it: head it "
            "\"## VERSION (YYYY-MM-DD)\" with the version in CMakeLists.txt")
  elseif(trailer STREQUAL "")
    # The file's title and preface.
  elseif(line MATCHES "^### (.*)$")
    string(APPEND text "\n  [ ${CMAKE_MATCH_1} ]\n")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(in_paragraph)
    string(APPEND text "    ${line}\n")
  else()
    string(APPEND text "  * ${line}\n")
  endif()
  set(in_paragraph TRUE)
endforeach()
string(APPEND text "${trailer}")
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
