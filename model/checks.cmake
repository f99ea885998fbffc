# The model checks: each property of model/dining.pml on its own, for each
# count it fits, and each planted fault, which SPIN must reject. Labelled
# model: ctest --preset default -L model.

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

# Safety, one property at a time; each run also finds any invalid end state.
set(DINING_SAFETY_PROPERTIES PERMITS EATING_COUNT THIRD_MEAL CYCLE TICK_ORDER
    REPORT ENDED_SHOWS_ZERO)
foreach(count 1 2 3)
  foreach(property IN LISTS DINING_SAFETY_PROPERTIES)
    string(TOLOWER ${property} lower)
    dining_model_check(${lower}_n${count} safety holds -DN=${count}
                       -DCHECK_${property})
  endforeach()
  # No deadlock: nothing checked but that every end state is a valid one.
  dining_model_check(no_deadlock_n${count} safety holds -DN=${count})
  dining_model_check(termination_n${count} termination holds -DN=${count}
                     -DCHECK_TERMINATION)
  # Without a timing assumption: at least 2N - 1 ticks.
  dining_model_check(ticks_n${count} safety holds -DN=${count} -DCHECK_TICKS)
  # With it: exactly 2N - 1 ticks and no permit left over.
  dining_model_check(ticks_timed_n${count} safety holds -DN=${count} -DTIMED
                     -DCHECK_TICKS)
endforeach()

# Four philosophers: the largest state spaces, a minute or less each.
dining_model_check(permits_n4 safety holds -DN=4 -DCHECK_PERMITS)
dining_model_check(no_deadlock_n4 safety holds -DN=4)
dining_model_check(ticks_timed_n4 safety holds -DN=4 -DTIMED -DCHECK_TICKS)

# The start-failure path: philosopher K cannot start; the started ones get
# the permits they still need and end, each with two meals.
foreach(count 2 3)
  math(EXPR failing "${count} - 1")
  dining_model_check(start_failure_n${count} safety holds -DN=${count}
                     -DFAIL_AT=${failing} -DCHECK_START_FAILURE)
  dining_model_check(start_failure_termination_n${count} termination holds
                     -DN=${count} -DFAIL_AT=${failing} -DCHECK_TERMINATION)
endforeach()

# Without the timing assumption a run can end with a permit left over (and so
# with more than 2N - 1 ticks): SPIN finds one.
dining_model_check(leftover_permit_possible_n2 safety "assertion violated"
                   -DN=2 -DCHECK_NO_LEFTOVER)

# Planted faults, each of which a property must reject.
dining_model_check(fault_full_test_above_two termination "acceptance cycle"
                   -DN=2 -DFAULT_FULL_ABOVE_TWO -DCHECK_TERMINATION)
dining_model_check(fault_permit_given_back safety
                   "assertion violated (meals<given)"
                   -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS)
dining_model_check(fault_release_before_state_lines safety
                   "assertion violated (drained||(statesInTick"
                   -DN=2 -DFAULT_RELEASE_BEFORE_STATES -DCHECK_TICK_ORDER)
dining_model_check(fault_semaphore_at_zero safety
                   "assertion violated ((ticks=="
                   -DN=2 -DTIMED -DFAULT_SEMAPHORE_AT_ZERO -DCHECK_TICKS)
dining_model_check(fault_no_final_think safety
                   "assertion violated ((cycle[id]<10)"
                   -DN=2 -DFAULT_SKIP_FINAL_THINK -DCHECK_CYCLE)
dining_model_check(fault_no_final_think_shows_eating safety
                   "assertion violated ( !(endedAtTick[i])"
                   -DN=2 -DFAULT_SKIP_FINAL_THINK -DCHECK_ENDED_SHOWS_ZERO)

# check.sh fails closed: a search cut short by its depth or its memory, and a
# switch the model does not know, each fail the check of a property that
# holds.
function(dining_model_check_fails name message)
  add_test(NAME model_check_fails_${name}
           COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
                   bash ${CMAKE_SOURCE_DIR}/model/check.sh ${SPIN_EXECUTABLE}
                   ${CMAKE_C_COMPILER} ${DINING_MODEL}
                   ${CMAKE_BINARY_DIR}/model/check_fails_${name} safety holds
                   -DN=2 ${DINING_SWITCH_${name}})
  set_tests_properties(model_check_fails_${name} PROPERTIES LABELS model
                       TIMEOUT 1800 PASS_REGULAR_EXPRESSION "${message}")
endfunction()
set(DINING_SWITCH_tiny_depth -DCHECK_PERMITS)
set(DINING_SWITCH_tiny_memory -DCHECK_PERMITS)
set(DINING_SWITCH_misspelt_switch -DCHECK_PERMIT)
dining_model_check_fails(tiny_depth
  "FAIL: the search did not finish: error: max search depth too small"
  PAN_DEPTH=100)
dining_model_check_fails(tiny_memory
  "FAIL: the search did not finish: pan: reached -DMEMLIM bound"
  PAN_MEMLIM=1)
dining_model_check_fails(misspelt_switch
  "FAIL: unknown switch 'CHECK_PERMIT'")
