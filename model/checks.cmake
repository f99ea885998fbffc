# The model checks: each property of model/dining.pml on its own, for each
# count it fits, each probe that shows a run the README says can happen, and
# each planted fault, which a property must reject. Labelled model: ctest
# --preset default -L model. The same properties at four philosophers are
# labelled exhaustive and left out of the default test preset (ctest --preset
# exhaustive runs them, and ctest --preset exhaustive-recorded those whose
# pass model/exhaustive_record.txt does not show); they take turns, since
# each may take gigabytes.

set(DINING_MODEL ${CMAKE_SOURCE_DIR}/model/dining.pml)

# dining_model_check(NAME KIND EXPECT DEFINE...): one run of SPIN's verifier.
function(dining_model_check name kind expect)
  add_test(NAME model_${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/model/check.sh ${SPIN_EXECUTABLE}
                   ${CMAKE_C_COMPILER} ${DINING_MODEL}
                   ${CMAKE_BINARY_DIR}/model/${name} ${kind} ${expect} ${ARGN})
  # Only a hang takes this long, even on one busy core.
  set_tests_properties(model_${name} PROPERTIES LABELS model TIMEOUT 1800)
endfunction()

# The same at four philosophers, under their own label, one at a time. The
# largest (each state shown, at N = 4: 293 million states) takes 14.2 GB, so
# pan may take 16 GB here. Each is a test twice: model_NAME, labelled
# exhaustive, always searches; model_recorded_NAME, labelled
# exhaustive_recorded, passes at once when model/exhaustive_record.txt holds
# the key the check has now, and searches otherwise. Both write the check's
# entry there after a pass, and only then (model/record.sh).
set(DINING_MODEL_RECORD ${CMAKE_SOURCE_DIR}/model/exhaustive_record.txt)
set(DINING_RECORDED_CHECKS "")
function(dining_model_check_full name kind expect)
  foreach(mode IN ITEMS run recorded)
    if(mode STREQUAL run)
      set(test model_${name})
      set(label exhaustive)
    else()
      set(test model_recorded_${name})
      set(label exhaustive_recorded)
    endif()
    add_test(NAME ${test}
             COMMAND ${CMAKE_COMMAND} -E env PAN_MEMLIM=16000
                     bash ${CMAKE_SOURCE_DIR}/model/record.sh ${mode}
                     ${DINING_MODEL_RECORD} ${name} ${SPIN_EXECUTABLE}
                     ${CMAKE_C_COMPILER} ${DINING_MODEL}
                     ${CMAKE_BINARY_DIR}/model/${name} ${kind} ${expect}
                     ${ARGN})
    set_tests_properties(${test} PROPERTIES LABELS ${label}
                         TIMEOUT 3600 RESOURCE_LOCK model_memory)
  endforeach()
  set(DINING_RECORDED_CHECKS ${DINING_RECORDED_CHECKS} ${name} PARENT_SCOPE)
endfunction()

# Safety, one property at a time; each run also finds any invalid end state.
# A philosopher ended before a tick began can be shown in it only from two
# philosophers on, so that property is checked from there.
set(DINING_SAFETY_PROPERTIES PERMITS EATING_COUNT THIRD_MEAL CYCLE TICK_ORDER
    REPORT STATE_SHOWN JOINED NO_TICK_AFTER_EVERYONE_ATE_TWICE
    REPORT_AFTER_EVERY_SECOND_MEAL WAITING_BETWEEN_HUNGRY_AND_EATING)

# Every property at COUNT philosophers, through CHECK (one of the functions
# above).
macro(dining_model_properties count check)
  foreach(property IN LISTS DINING_SAFETY_PROPERTIES)
    string(TOLOWER ${property} lower)
    cmake_language(CALL ${check} ${lower}_n${count} safety holds -DN=${count}
                   -DCHECK_${property})
  endforeach()
  if(${count} GREATER 1)
    cmake_language(CALL ${check} ended_shows_zero_n${count} safety holds
                   -DN=${count} -DCHECK_ENDED_SHOWS_ZERO)
  endif()
  # No deadlock: nothing checked but that every end state is a valid one.
  cmake_language(CALL ${check} no_deadlock_n${count} safety holds
                 -DN=${count})
  cmake_language(CALL ${check} termination_n${count} termination holds
                 -DN=${count} -DCHECK_TERMINATION)
  # Without a timing assumption: at least 2N - 1 ticks.
  cmake_language(CALL ${check} ticks_n${count} safety holds -DN=${count}
                 -DCHECK_TICKS)
  # With it: exactly 2N - 1 ticks and no permit left over, and after each
  # sleep every philosopher waits, showing 1, or has ended, showing 0.
  cmake_language(CALL ${check} ticks_timed_n${count} safety holds
                 -DN=${count} -DTIMED -DCHECK_TICKS)
  cmake_language(CALL ${check} timed_states_n${count} safety holds
                 -DN=${count} -DTIMED -DCHECK_TIMED_STATES)
endmacro()

foreach(count 1 2 3)
  dining_model_properties(${count} dining_model_check)
endforeach()
dining_model_properties(4 dining_model_check_full)

# The start-failure path: philosopher K cannot start; the started ones get
# the permits they still need, no more, and end, each with two meals, before
# the run returns, and no tick and no report is written. K = N - 1 at each
# count, at four under the exhaustive label; and K = 0 at two, where
# nothing starts and the first permit stays.
macro(dining_start_failure_properties name count failing check)
  cmake_language(CALL ${check} start_failure_${name} safety holds
                 -DN=${count} -DFAIL_AT=${failing} -DCHECK_START_FAILURE)
  cmake_language(CALL ${check} start_failure_joined_${name} safety holds
                 -DN=${count} -DFAIL_AT=${failing} -DCHECK_JOINED)
  cmake_language(CALL ${check} start_failure_tick_order_${name} safety holds
                 -DN=${count} -DFAIL_AT=${failing} -DCHECK_TICK_ORDER)
  cmake_language(CALL ${check} start_failure_termination_${name} termination
                 holds -DN=${count} -DFAIL_AT=${failing} -DCHECK_TERMINATION)
  cmake_language(CALL ${check} start_failure_cycle_${name} safety holds
                 -DN=${count} -DFAIL_AT=${failing} -DCHECK_CYCLE)
  cmake_language(CALL ${check} start_failure_no_tick_${name} safety holds
                 -DN=${count} -DFAIL_AT=${failing}
                 -DCHECK_NO_TICK_AFTER_FAILED_START)
endmacro()
foreach(count 1 2 3)
  math(EXPR failing "${count} - 1")
  dining_start_failure_properties(n${count} ${count} ${failing}
                                  dining_model_check)
endforeach()
dining_start_failure_properties(n4 4 3 dining_model_check_full)
dining_start_failure_properties(n2_at_0 2 0 dining_model_check)

# The record holds entries for those checks alone, each well formed, once.
add_test(NAME model_record_entries
         COMMAND bash ${CMAKE_SOURCE_DIR}/model/record.sh verify
                 ${DINING_MODEL_RECORD} ${DINING_RECORDED_CHECKS})
set_tests_properties(model_record_entries PROPERTIES LABELS "model;record")

# The record fails closed: a check is recorded after a pass alone, never
# after one that fails, is cut short or is refused; an entry with the key
# the check has now passes without a search, a stale one is searched again;
# the key follows everything that decides the verdict, and no more; a
# record that is missing, malformed, or names a check twice or a check that
# is none fails.
foreach(case IN ITEMS pass_is_recorded record_is_made_by_a_pass
        matching_entry_is_not_searched run_searches_despite_a_matching_entry
        stale_entry_is_searched_again failed_check_is_not_recorded
        cut_short_check_is_not_recorded refused_check_is_not_recorded
        key_follows_what_decides malformed_entry_fails orphan_entry_fails
        second_entry_fails missing_record_fails)
  add_test(NAME model_record_${case}
           COMMAND bash ${CMAKE_SOURCE_DIR}/model/record_test.sh ${case}
                   ${SPIN_EXECUTABLE} ${CMAKE_C_COMPILER} ${DINING_MODEL}
                   ${CMAKE_BINARY_DIR}/model/record_${case})
  set_tests_properties(model_record_${case} PROPERTIES LABELS model
                       TIMEOUT 1800 PASS_REGULAR_EXPRESSION "^ok: ${case}\n$")
endforeach()

# Probes: runs the README says can happen, which SPIN must find.
# Without the timing assumption a run can end with a permit left over (and so
# with more than 2N - 1 ticks).
dining_model_check(leftover_permit_possible_n2 safety
                   "assertion violated (permits==0)" -DN=2 -DCHECK_NO_LEFTOVER)
# A meal can come before the released line of the release that allowed it.
dining_model_check(meal_before_its_released_line_possible_n2 safety
                   "assertion violated (mealLines<=(1+releasedLines))"
                   -DN=2 -DPROBE_MEAL_BEFORE_ITS_RELEASED_LINE)
# A tick can show a philosopher that had ended before it began, so that
# "ended shows 0" is no empty promise.
dining_model_check(ended_shown_possible_n2 safety
                   "assertion violated  !(endedAtTick[i])"
                   -DN=2 -DPROBE_ENDED_SHOWN)

# The meal is counted after its state is stored: a philosopher past its
# second eating line can be shown eating in three ticks (the supervisor's
# test reading the count still at 1 each time), with one philosopher only.
dining_model_check(last_meal_shown_in_three_ticks_possible_n1 safety
                   "assertion violated (lastMealShown<3)"
                   -DN=1 -DPROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS)

# The report can come before a philosopher's last lines: the run joins its
# threads only after the report.
dining_model_check(report_before_an_end_possible_n2 safety
                   "assertion violated (finished==2)"
                   -DN=2 -DPROBE_REPORT_BEFORE_AN_END)

# Planted faults, each of which a property must reject.
dining_model_check(fault_full_test_above_two termination "acceptance cycle"
                   -DN=2 -DFAULT_FULL_ABOVE_TWO -DCHECK_TERMINATION)
dining_model_check(fault_permit_given_back safety
                   "assertion violated (meals<given)"
                   -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
dining_model_check(fault_release_before_state_lines safety
                   "assertion violated ((drained||(statesInTick"
                   -DN=2 -DFAULT_RELEASE_BEFORE_STATES -DCHECK_TICK_ORDER)
# One release per tick: a supervisor that tests again after the state lines
# and, finding everyone full, releases once more before the tick's own.
dining_model_check(fault_second_release_in_a_tick safety
                   "assertion violated ((drained||(statesInTick"
                   -DN=1 -DFAULT_RELEASE_AGAIN_WHEN_FULL -DCHECK_TICK_ORDER)
dining_model_check(fault_second_release_in_a_tick_n2 safety
                   "assertion violated ((drained||(statesInTick"
                   -DN=2 -DFAULT_RELEASE_AGAIN_WHEN_FULL -DCHECK_TICK_ORDER)
dining_model_check(fault_semaphore_at_zero safety
                   "assertion violated ((ticks=="
                   -DN=2 -DTIMED -DFAULT_SEMAPHORE_AT_ZERO -DCHECK_TICKS)
dining_model_check(fault_semaphore_at_two safety
                   "assertion violated (ticks>=((2*2)-1))"
                   -DN=2 -DFAULT_SEMAPHORE_AT_TWO -DCHECK_TICKS)
dining_model_check(fault_no_final_think safety
                   "assertion violated ((cycle[id]<10)"
                   -DN=2 -DFAULT_SKIP_FINAL_THINK -DCHECK_CYCLE)
dining_model_check(fault_no_final_think_shows_eating safety
                   "assertion violated ( !(endedAtTick[i])"
                   -DN=2 -DFAULT_SKIP_FINAL_THINK -DCHECK_ENDED_SHOWS_ZERO)
dining_model_check(fault_hungry_store_after_its_line safety
                   "assertion violated ((((((((((((cycle[i]==0)"
                   -DN=2 -DFAULT_HUNGRY_STORE_AFTER_LINE -DCHECK_STATE_SHOWN)
dining_model_check(fault_hungry_store_after_the_wait safety
                   "assertion violated ((((((((((((cycle[i]==0)"
                   -DN=2 -DFAULT_HUNGRY_STORE_AFTER_WAIT -DCHECK_STATE_SHOWN)
dining_model_check(fault_hungry_store_after_the_wait_timed safety
                   "assertion violated ((waiting[i]&&(state[i]==1))"
                   -DN=2 -DTIMED -DFAULT_HUNGRY_STORE_AFTER_WAIT
                   -DCHECK_TIMED_STATES)
dining_model_check(fault_think_store_before_its_line safety
                   "assertion violated ((((((((((((cycle[i]==0)"
                   -DN=2 -DFAULT_THINK_STORE_FIRST -DCHECK_STATE_SHOWN)
# The released line before its post: the probe above finds no meal before
# its released line any more, so it would fail.
dining_model_check(fault_released_line_before_the_post safety holds
                   -DN=2 -DFAULT_LINE_BEFORE_POST
                   -DPROBE_MEAL_BEFORE_ITS_RELEASED_LINE)
dining_model_check(fault_no_join safety "assertion violated  !(returned)"
                   -DN=2 -DFAULT_NO_JOIN -DCHECK_JOINED)
dining_model_check(fault_start_failure_one_permit_more safety
                   "assertion violated (permits==( ((1==0)) ? (1) : (0) ))"
                   -DN=2 -DFAIL_AT=1 -DFAULT_DRAIN_ONE_MORE
                   -DCHECK_START_FAILURE)
dining_model_check(fault_start_failure_one_permit_less safety
                   "invalid end state"
                   -DN=2 -DFAIL_AT=1 -DFAULT_DRAIN_ONE_LESS)
# The id filled after the thread starts: its first lines name philosopher 0.
dining_model_check(fault_id_filled_after_its_start safety
                   "assertion violated (recordId[id]==id)"
                   -DN=2 -DFAULT_ID_FILLED_AFTER_START -DCHECK_CYCLE)
dining_model_check(fault_record_filled_after_its_start safety
                   "assertion violated (eatingLines[id]<2)"
                   -DN=2 -DFAULT_FILL_AFTER_START -DCHECK_THIRD_MEAL)
dining_model_check(fault_quota_of_three safety
                   "assertion violated (eatingCount[id]<=2)"
                   -DN=2 -DFAULT_QUOTA_THREE -DCHECK_EATING_COUNT)
dining_model_check(fault_full_test_above_zero safety
                   "assertion violated ((value==2)&&(reportLines==recordId[i]))"
                   -DN=2 -DFAULT_FULL_ABOVE_ZERO -DCHECK_REPORT)
# The orders the judge relies on, each faulted where a reader sees it: the
# meal counted after its putting-forks line lets a tick follow one in which
# everyone had put its forks down twice; counted before its eating line, it
# lets the report come before that line; the hungry line after the wait
# puts a waiting line before its hungry line.
dining_model_check(fault_meal_counted_after_putting_down safety
                   "assertion violated ((i>0)||(doneAtRelease<1))"
                   -DN=1 -DFAULT_MEAL_COUNTED_AFTER_PUTTING_DOWN
                   -DCHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE)
dining_model_check(fault_meal_counted_before_its_line safety
                   "assertion violated (mealsWritten[j]==2)"
                   -DN=1 -DFAULT_MEAL_COUNTED_BEFORE_ITS_LINE
                   -DCHECK_REPORT_AFTER_EVERY_SECOND_MEAL)
dining_model_check(fault_hungry_line_after_the_wait safety
                   "assertion violated (asked[id]==0)"
                   -DN=1 -DFAULT_HUNGRY_LINE_AFTER_THE_WAIT
                   -DCHECK_WAITING_BETWEEN_HUNGRY_AND_EATING)
# The supervisor's lines in index order, each showing its own philosopher:
# a state line that names the philosopher after the one it shows, one that
# shows a value read for another philosopher, and a report line that names
# the philosopher after the one it counts.
dining_model_check(fault_state_line_names_the_next safety
                   "assertion violated (statesInTick==recordId[i])"
                   -DN=2 -DFAULT_STATE_LINE_NAMES_THE_NEXT -DCHECK_TICK_ORDER)
dining_model_check(fault_state_not_read safety
                   "assertion violated (readOf==i)"
                   -DN=2 -DFAULT_STATE_NOT_READ -DCHECK_STATE_SHOWN)
dining_model_check(fault_report_names_the_next safety
                   "assertion violated ((value==2)&&(reportLines==recordId[i]))"
                   -DN=2 -DFAULT_REPORT_NAMES_THE_NEXT -DCHECK_REPORT)
# The start-failure properties, each with a fault of its own.
dining_model_check(fault_start_failure_no_join safety
                   "assertion violated  !(returned)"
                   -DN=2 -DFAIL_AT=1 -DFAULT_NO_JOIN -DCHECK_JOINED)
dining_model_check(fault_start_failure_line_before_the_post safety
                   "assertion violated lineDue"
                   -DN=2 -DFAIL_AT=1 -DFAULT_LINE_BEFORE_POST
                   -DCHECK_TICK_ORDER)
# A failed start that writes its releases as ticks, state lines first, and
# one that writes the report after the join.
dining_model_check(fault_start_failure_writes_ticks safety
                   "assertion violated  !(drained)"
                   -DN=2 -DFAIL_AT=1 -DFAULT_FAILED_START_WRITES_TICKS
                   -DCHECK_NO_TICK_AFTER_FAILED_START)
dining_model_check(fault_start_failure_reports safety
                   "assertion violated  !(drained)"
                   -DN=2 -DFAIL_AT=1 -DFAULT_FAILED_START_REPORTS
                   -DCHECK_NO_TICK_AFTER_FAILED_START)
dining_model_check(fault_start_failure_one_permit_less_never_returns
                   termination "acceptance cycle"
                   -DN=2 -DFAIL_AT=1 -DFAULT_DRAIN_ONE_LESS
                   -DCHECK_TERMINATION)

# check.sh fails closed: a search cut short by its depth or its memory, on
# a property that should hold or on a fault that should be caught; a count
# or a failing philosopher missing or out of range; a switch the model does
# not know; a property that cannot be reached or searched so; an EXPECT
# that accepts any error; lossy storage; an LTL claim that is not the
# property's, or one pan says it ignored the name of; an error of another
# kind than the one expected; and a violated property each fail, and say
# so. DINING_ENV_NAME sets the environment, DINING_CC_NAME the compiler
# (model/cc_for_tests.sh adds a line to pan's output) and DINING_MODEL_NAME
# the model, a variant written here.
function(dining_model_check_fails name kind expect message)
  if(DEFINED DINING_CC_${name})
    set(compiler ${DINING_CC_${name}})
  else()
    set(compiler ${CMAKE_C_COMPILER})
  endif()
  if(DEFINED DINING_MODEL_${name})
    set(checked ${DINING_MODEL_${name}})
  else()
    set(checked ${DINING_MODEL})
  endif()
  add_test(NAME model_check_fails_${name}
           COMMAND ${CMAKE_COMMAND} -E env ${DINING_ENV_${name}}
                   bash ${CMAKE_SOURCE_DIR}/model/check.sh ${SPIN_EXECUTABLE}
                   ${compiler} ${checked}
                   ${CMAKE_BINARY_DIR}/model/check_fails_${name} ${kind}
                   "${expect}" ${ARGN})
  set_tests_properties(model_check_fails_${name} PROPERTIES LABELS model
                       TIMEOUT 1800 PASS_REGULAR_EXPRESSION "${message}")
endfunction()
set(DINING_ENV_tiny_depth PAN_DEPTH=100)
set(DINING_ENV_tiny_memory PAN_MEMLIM=1)
dining_model_check_fails(tiny_depth safety holds
  "FAIL: the search did not finish: error: max search depth too small"
  -DN=2 -DCHECK_PERMITS)
dining_model_check_fails(tiny_memory safety holds
  "FAIL: the search did not finish: pan: reached -DMEMLIM bound"
  -DN=2 -DCHECK_PERMITS)
# Cut short where a fault was to be caught: neither caught nor not caught.
set(DINING_ENV_tiny_depth_on_a_fault PAN_DEPTH=20)
dining_model_check_fails(tiny_depth_on_a_fault safety
  "assertion violated (meals<given)"
  "FAIL: the search did not finish: error: max search depth too small"
  -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
set(DINING_ENV_tiny_memory_on_a_fault PAN_MEMLIM=1)
dining_model_check_fails(tiny_memory_on_a_fault termination "acceptance cycle"
  "FAIL: the search did not finish: pan: reached -DMEMLIM bound"
  -DN=2 -DFAULT_FULL_ABOVE_TWO -DCHECK_TERMINATION)
dining_model_check_fails(no_count safety holds
  "FAIL: -DN=COUNT is required" -DCHECK_PERMITS)
dining_model_check_fails(count_without_value safety holds
  "FAIL: '-DN': -DN needs a count of at least 1" -DN -DCHECK_PERMITS)
dining_model_check_fails(count_of_zero safety holds
  "FAIL: '-DN=0': -DN needs a count of at least 1" -DN=0 -DCHECK_PERMITS)
dining_model_check_fails(count_given_twice safety holds
  "FAIL: -DN given twice" -DN=2 -DN=3 -DCHECK_PERMITS)
dining_model_check_fails(failing_philosopher_without_value safety holds
  "FAIL: '-DFAIL_AT': -DFAIL_AT needs a philosopher's index"
  -DN=2 -DFAIL_AT -DCHECK_START_FAILURE)
dining_model_check_fails(failing_philosopher_beyond_the_count safety holds
  "FAIL: -DFAIL_AT=2 names no philosopher: there are 2, 0 to 1"
  -DN=2 -DFAIL_AT=2 -DCHECK_START_FAILURE)
# What a failed start never reaches, each with the fault it catches
# otherwise: refused before any search.
foreach(case IN ITEMS "CHECK_TICKS;FAULT_SEMAPHORE_AT_TWO"
        "CHECK_STATE_SHOWN;FAULT_THINK_STORE_FIRST"
        "CHECK_ENDED_SHOWS_ZERO;FAULT_SKIP_FINAL_THINK"
        "CHECK_TIMED_STATES;FAULT_HUNGRY_STORE_AFTER_WAIT"
        "CHECK_REPORT_AFTER_EVERY_SECOND_MEAL;FAULT_MEAL_COUNTED_BEFORE_ITS_LINE"
        "CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE;FAULT_MEAL_COUNTED_AFTER_PUTTING_DOWN"
        "CHECK_REPORT;FAULT_FULL_ABOVE_ZERO")
  list(GET case 0 property)
  list(GET case 1 fault)
  string(TOLOWER ${property} lower)
  set(timing "")
  if(property STREQUAL CHECK_TIMED_STATES)
    set(timing -DTIMED)
  endif()
  dining_model_check_fails(${lower}_after_a_failed_start safety holds
    "FAIL: ${property} is never reached with -DFAIL_AT"
    -DN=2 -DFAIL_AT=1 ${timing} -D${fault} -D${property})
endforeach()
dining_model_check_fails(no_tick_after_failed_start_without_failure safety
  holds "FAIL: CHECK_NO_TICK_AFTER_FAILED_START needs -DFAIL_AT"
  -DN=2 -DCHECK_NO_TICK_AFTER_FAILED_START)
# An EXPECT that is empty, or an assertion with nothing after it, would take
# any error for the one planted.
dining_model_check_fails(empty_expect safety ""
  "FAIL: EXPECT '' is none of" -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
dining_model_check_fails(bare_assertion_expect safety "assertion violated "
  "FAIL: EXPECT 'assertion violated ' is none of"
  -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
set(DINING_ENV_lossy_storage PAN_OPTIMIZE=-DHC4)
dining_model_check_fails(lossy_storage safety holds
  "FAIL: PAN_OPTIMIZE '-DHC4' is no optimisation level" -DN=2 -DCHECK_PERMITS)
# The claim replaced by a vacuous one, and a second claim beside it.
file(READ ${DINING_MODEL} dining_model_text)
string(REPLACE "ltl termination { <> returned }" "ltl termination { true }"
       dining_vacuous "${dining_model_text}")
string(REPLACE "ltl termination { <> returned }"
       "ltl termination { <> returned }\nltl always { [] true }"
       dining_two_claims "${dining_model_text}")
if(dining_vacuous STREQUAL dining_model_text)
  message(FATAL_ERROR "model/dining.pml has no 'ltl termination { <> returned }'")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/model/variants/vacuous_claim.pml "${dining_vacuous}")
file(WRITE ${CMAKE_BINARY_DIR}/model/variants/two_claims.pml "${dining_two_claims}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DINING_MODEL})
set(DINING_MODEL_vacuous_claim ${CMAKE_BINARY_DIR}/model/variants/vacuous_claim.pml)
dining_model_check_fails(vacuous_claim termination holds
  "FAIL: the termination search needs the one claim 'ltl termination { <> returned }'; the model has: 'ltl termination { true }'"
  -DN=2 -DCHECK_TERMINATION)
set(DINING_MODEL_second_claim ${CMAKE_BINARY_DIR}/model/variants/two_claims.pml)
dining_model_check_fails(second_claim termination holds
  "FAIL: the termination search needs the one claim"
  -DN=2 -DCHECK_TERMINATION)
set(DINING_CC_claim_name_ignored ${CMAKE_SOURCE_DIR}/model/cc_for_tests.sh)
set(DINING_ENV_claim_name_ignored REAL_CC=${CMAKE_C_COMPILER}
    "PAN_ALSO_SAYS=warning: only one claim defined, -N ignored")
dining_model_check_fails(claim_name_ignored termination holds
  "FAIL: pan did not search with the claim asked for: warning: only one claim defined, -N ignored"
  -DN=2 -DCHECK_TERMINATION)
dining_model_check_fails(misspelt_switch safety holds
  "FAIL: unknown switch 'CHECK_PERMIT'" -DN=2 -DCHECK_PERMIT)
dining_model_check_fails(timed_property_untimed safety holds
  "FAIL: CHECK_TIMED_STATES needs -DTIMED" -DN=2 -DCHECK_TIMED_STATES)
dining_model_check_fails(start_failure_without_failure safety holds
  "FAIL: CHECK_START_FAILURE needs -DFAIL_AT" -DN=2 -DCHECK_START_FAILURE)
dining_model_check_fails(claim_in_a_safety_search safety holds
  "FAIL: CHECK_TERMINATION is an LTL claim" -DN=2 -DCHECK_TERMINATION)
dining_model_check_fails(termination_without_claim termination holds
  "FAIL: a termination search needs its LTL claim" -DN=2)
dining_model_check_fails(ended_shows_zero_at_one safety holds
  "FAIL: CHECK_ENDED_SHOWS_ZERO needs two philosophers or more"
  -DN=1 -DCHECK_ENDED_SHOWS_ZERO)
dining_model_check_fails(other_error_than_expected safety "invalid end state"
  "FAIL: the planted fault was not caught as 'invalid end state' \\(pan found: 'assertion violated"
  -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
dining_model_check_fails(violated_property safety holds
  "FAIL: the property does not hold: assertion violated \\(meals<given\\).*replay: "
  -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)

# Mutation testing: every mutant of the model's own statements is rejected
# by a check at one or two philosophers, or listed as equivalent, with its
# reason and what checks it. The suite's longest test by far: it runs its
# mutants four at a time, holds four of ctest's jobs for them, and is
# started first (COST), so that the rest of the suite runs beside it rather
# than after it; in a fresh build ctest has no times of its own to order by.
# Its some three thousand small verifiers are compiled by clang where it is
# found, in about half gcc's time; the verdicts are pan's searches, the same
# with either compiler.
find_program(DINING_MUTATION_CC clang)
if(NOT DINING_MUTATION_CC)
  set(DINING_MUTATION_CC ${CMAKE_C_COMPILER})
endif()
add_test(NAME model_mutants_rejected
         COMMAND bash ${CMAKE_SOURCE_DIR}/model/mutate.sh ${SPIN_EXECUTABLE}
                 ${DINING_MUTATION_CC} ${DINING_MODEL}
                 ${CMAKE_BINARY_DIR}/model/mutation
                 ${CMAKE_SOURCE_DIR}/model/equivalent_mutants.txt 4
                 ${CMAKE_SOURCE_DIR}/README.md
                 ${CMAKE_SOURCE_DIR}/doc/model.md)
# Only a hang takes this long, even on one core beside the rest of the
# suite.
set_tests_properties(model_mutants_rejected PROPERTIES LABELS model
                     TIMEOUT 3600 PROCESSORS 4 COST 100000)
# Each kind of reason for an equivalent is checked: three false ones are
# refused before any mutant runs.
add_test(NAME model_mutants_false_reasons_refused
         COMMAND bash ${CMAKE_SOURCE_DIR}/model/mutate.sh ${SPIN_EXECUTABLE}
                 ${CMAKE_C_COMPILER} ${DINING_MODEL}
                 ${CMAKE_BINARY_DIR}/model/false_reasons
                 ${CMAKE_SOURCE_DIR}/model/false_reasons.txt 2)
set_tests_properties(model_mutants_false_reasons_refused PROPERTIES
                     LABELS model TIMEOUT 1800
                     PASS_REGULAR_EXPRESSION "FAIL: 3 reasons are not shown true")
# A mutant listed as equivalent that a check kills is refused: the count
# raised before the state is stored, which only one philosopher shows.
add_test(NAME model_mutants_killed_equivalent_refused
         COMMAND ${CMAKE_COMMAND} -E env MUTATE_LISTED_ONLY=1
                 bash ${CMAKE_SOURCE_DIR}/model/mutate.sh ${SPIN_EXECUTABLE}
                 ${CMAKE_C_COMPILER} ${DINING_MODEL}
                 ${CMAKE_BINARY_DIR}/model/killed_equivalent
                 ${CMAKE_SOURCE_DIR}/model/killed_equivalent.txt 2)
set_tests_properties(model_mutants_killed_equivalent_refused PROPERTIES
                     LABELS model TIMEOUT 1800
                     PASS_REGULAR_EXPRESSION "FAIL: listed as equivalent, but killed by last_meal_shown_in_three_ticks_possible: swap with the next[|]state[[]id[]] = 2;[|]eatingCount[[]id[]][+][+];[|]1")
