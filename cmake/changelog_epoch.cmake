# SPDX-License-Identifier: MIT
# The time of a Debian changelog's latest entry, in seconds since 1970 (UTC): the build's time
# stamp when there is no git history to take it from. Pure CMake, since such a build may have
# nothing but CMake and the compiler. Run as a script it prints the time:
#   cmake -DCHANGELOG=doc/changelog -P cmake/changelog_epoch.cmake

# kalmiro_changelog_epoch(CHANGELOG OUTPUT_VARIABLE): the trailer line of the first entry,
# " -- Name <address>  Tue, 22 Dec 2026 06:00:00 +0000"; a changelog without one is an error.
function(kalmiro_changelog_epoch changelog output)
  file(STRINGS "${changelog}" trailers REGEX "^ -- .*>  ")
  list(LENGTH trailers count)
  set(two "([0-9][0-9])")
  set(date_pattern "^ -- .*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  string(APPEND date_pattern "${two}:${two}:${two} ([-+])${two}${two}$")
  if(count EQUAL 0)
    message(FATAL_ERROR "${changelog}: no entry ends with a ' -- Name <address>  date' line")
  endif()
  list(GET trailers 0 trailer)
  if(NOT trailer MATCHES "${date_pattern}")
    message(FATAL_ERROR "${changelog}: the latest entry's date is not in the form "
      "'Tue, 22 Dec 2026 06:00:00 +0000': ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR zone_offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: no month ${month_name} in the latest entry's date")
  endif()
  # Days since 1970-01-01 of a proleptic Gregorian date, counted in years that start on
  # 1 March, so that the leap day is the last day of its year.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR month_from_march "(${month} + 10) % 12")
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds_of_day} - (${zone_offset})")
  set(${output} ${epoch} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kalmiro_changelog_epoch("${CHANGELOG}" epoch)
  message("${epoch}")
endif()
