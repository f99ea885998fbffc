# Makes the mutants of the model, mechanically. Of the code the philosopher
# and supervisor processes (and the inlines they call) take, leaving out
# what only a check, a probe, a planted fault or the timing assumption adds:
#  - each statement, whatever its first letters, made to skip, and each
#    block (an atomic step, an if, a do) of several lines made to skip whole;
#  - each statement or block swapped with the next at the same depth, also
#    where lines of checks, probes or planted faults (#ifdef ... #endif) lie
#    between them, which stay where they are;
#  - each statement of an option line (":: GUARD -> S; S") made to skip and
#    swapped with the next;
#  - each call (of an inline, or a run), alone on its line, in a one-line
#    atomic step or in an option line, made twice in a row;
#  - each comparison nudged (== and !=, < and <=, > and >=) and each
#    constant one up and one down, in the statements, in the code's own
#    object-like #defines (but N, which every check sets) and in the first
#    values of the globals.
#
#   awk -v out=FOLDER -f mutants.awk dining.pml
#
# Writes FOLDER/ID.pml for each mutant and prints "ID<TAB>KEY" for each,
# KEY saying what was changed in words that do not depend on line numbers:
# the kind, the statement as written, and which of its equal occurrences.
# With -v prove=KEY it writes instead only what shows that mutant
# equivalent (see proof below).

function trim(text) {
  sub(/^[ \t]+/, "", text)
  sub(/[ \t]+$/, "", text)
  return text
}

# Whether the branch now open at every level of #if is the code's own.
function own_code(   level) {
  for (level = 1; level <= depth; level++) {
    if (!branch_own[level]) {
      return 0
    }
  }
  return 1
}

# Whether a condition chooses a check, a probe, a planted fault or the
# timing assumption, and whether it is met when that switch is not given.
function chooses_variant(condition) {
  return condition ~ /CHECK_|PROBE_|KEEP_|TIMED|FAULT_/
}

function negated(condition) {
  return condition ~ /^#[ \t]*ifndef/ || condition ~ /!defined/
}

# Opens a level of #if. The code's own branch of a variant's #if is the one
# taken without the switch; both branches of any other #if (the count, a
# failed start) are the code's. A directive of such an #if is a barrier:
# no swap crosses it.
function open_if(condition) {
  depth++
  variant[depth] = chooses_variant(condition)
  branch_own[depth] = !variant[depth] || negated(condition)
  else_own[depth] = !variant[depth] || !negated(condition)
}

function next_branch(directive) {
  if (directive ~ /^#[ \t]*elif/ && variant[depth]) {
    branch_own[depth] = negated(directive)
  } else {
    branch_own[depth] = else_own[depth]
  }
}

function is_statement(text) {
  if (text ~ /^atomic \{.*\};?$/) {
    return 1
  }
  if (text == "" || text ~ /^skip;?$/ ||
      text ~ /^(#|\/\*|\*|::|do$|do |od($|;| )|if$|if |fi($|;| )|atomic|\}|\{|else|inline|proctype|init|byte |bool |mtype|ltl)/) {
    return 0
  }
  return 1
}

# Whether a statement calls an inline of the model or starts a process.
function is_call(text,   rest, name) {
  if (text ~ /(^|[^A-Za-z_0-9])run [A-Za-z_]/) {
    return 1
  }
  rest = text
  while (match(rest, /[A-Za-z_][A-Za-z_0-9]*\(/)) {
    name = substr(rest, RSTART, RLENGTH - 1)
    rest = substr(rest, RSTART + RLENGTH)
    if (name in inline_body) {
      return 1
    }
  }
  return 0
}

# The statements after the arrow of an option line, ":: GUARD -> S; S; S",
# each made to skip, each call made twice, and each swapped with the one
# after it.
function option_statements(line,   text, arrow, head, body, parts, n, k, j, rebuilt) {
  text = lines[line]
  arrow = index(text, "->")
  if (arrow == 0) {
    return
  }
  head = substr(text, 1, arrow + 1)
  body = substr(text, arrow + 2)
  n = split(body, parts, ";")
  if (n < 2 && trim(parts[1]) ~ /^(break|skip)?$/) {
    return
  }
  for (k = 1; k <= n; k++) {
    if (trim(parts[k]) ~ /^(break|skip)?$/) {
      continue
    }
    rebuilt = head
    for (j = 1; j <= n; j++) {
      rebuilt = rebuilt (j > 1 ? ";" : "") (j == k ? " skip" : parts[j])
    }
    emit("skip in option", trim(text), trim(parts[k]), line, line, rebuilt, 0, 0)
    if (is_call(trim(parts[k]))) {
      rebuilt = head
      for (j = 1; j <= n; j++) {
        rebuilt = rebuilt (j > 1 ? ";" : "") (j == k ? parts[j] "; " trim(parts[j]) : parts[j])
      }
      emit("duplicate in option", trim(text), trim(parts[k]), line, line, rebuilt, 0, 0)
    }
    if (k < n && trim(parts[k + 1]) !~ /^(break|skip)?$/) {
      swap_in_atomic = 0
      rebuilt = head
      for (j = 1; j <= n; j++) {
        rebuilt = rebuilt (j > 1 ? ";" : "") \
                  (j == k ? " " trim(parts[k + 1]) : j == k + 1 ? " " trim(parts[k]) : parts[j])
      }
      emit("swap in option", trim(text), trim(parts[k]) " / " trim(parts[k + 1]),
           line, line, rebuilt, 0, 0)
    }
  }
}

# Writes mutant ID: the model with lines from..to replaced by `text`, or,
# where from2 is given, with the unit from..to and the unit from2..to2 (the
# lines between them left where they are) in each other's place, each
# taking the other's separator. Prints "ID<TAB>KEY".
function emit(kind, key_text, extra, from, to, text, from2, to2,   id, key, file, i, after) {
  id = sprintf("m%03d", ++count)
  key = kind "|" key_text "|" extra
  key = key "|" (++seen[key])
  # Asked for one mutant's proof, write that alone.
  if (prove != "") {
    if (key == prove) {
      proof(kind, from, to, from2, to2, extra)
    }
    return
  }
  file = out "/" id ".pml"
  for (i = 1; i < from; i++) {
    print lines[i] > file
  }
  if (from2) {
    print_unit(file, from2, to2, separated(to))
    for (i = to + 1; i < from2; i++) {
      print lines[i] > file
    }
    print_unit(file, from, to, separated(to2))
    after = to2
  } else {
    print text > file
    after = to
  }
  for (i = after + 1; i <= total; i++) {
    print lines[i] > file
  }
  close(file)
  printf "%s\t%s\n", id, key
}

# Whether the statement ending on `line` is followed by a ";".
function separated(line) {
  return trim(lines[line]) ~ /;$/
}

# Lines from..to, the last with its ";" only if `semicolon`.
function print_unit(file, from, to, semicolon,   i, text) {
  for (i = from; i < to; i++) {
    print lines[i] > file
  }
  text = lines[to]
  sub(/[ \t]*;?[ \t]*$/, "", text)
  print text (semicolon ? ";" : "") > file
}

# The code of a unit in words: its own lines and the comments that name its
# lines of output, trimmed, on one line.
function signature(from, to,   i, text) {
  text = ""
  for (i = from; i <= to; i++) {
    if (mutable[i] && trim(lines[i]) !~ /^#/) {
      text = text (text == "" ? "" : " ") trim(lines[i])
    }
  }
  return length(text) > 120 ? substr(text, 1, 117) "..." : text
}

# A statement that ends on `to`, found at block depth `level`: swapped with
# the unit before it at that depth when nothing but lines of checks,
# probes, planted faults or comments lies between them; a block of several
# lines also made to skip as a whole.
function unit(from, to, level,   indent) {
  if (previous_from[level]) {
    swap_in_atomic = atomic_level[level]
    emit("swap with the next", signature(previous_from[level], previous_to[level]),
         signature(from, to), previous_from[level], previous_to[level], "", from, to)
  }
  if (to > from || trim(lines[from]) ~ /^(if|do) /) {
    indent = lines[from]
    sub(/[^ \t].*$/, "", indent)
    emit("skip the block", signature(from, to), "", from, to,
         indent "skip" (separated(to) ? ";" : "") directives(from, to), 0, 0)
  }
  previous_from[level] = from
  previous_to[level] = to
}

# The #if lines of from..to, each on a line of its own after a newline: a
# block made to skip loses its checks' code with its own, but keeps their
# switches known.
function directives(from, to,   i, text) {
  text = ""
  for (i = from; i <= to; i++) {
    if (trim(lines[i]) ~ /^#/) {
      text = text "\n" lines[i]
    }
  }
  return text
}

# Whether a line of code opens a block that a later line closes.
function opens(text) {
  return text ~ /\{$/ || text ~ /^(if|do)$/
}

function closes(text) {
  return text ~ /^\}/ || text ~ /^(fi|od)($|;| )/
}

# The units of the code, block by block: every statement, and every block
# (atomic, if, do) from its first line to its last, at its depth.
function find_units(   i, text, level, in_comment) {
  level = 0
  for (i = first; i <= last; i++) {
    text = trim(lines[i])
    if (in_comment || text ~ /^\/\*/) {
      in_comment = text !~ /\*\/$/
      continue
    }
    if (text ~ /^#/) {
      if (barrier[i]) {
        previous_from[level] = 0
      }
      continue
    }
    if (!mutable[i] || text == "") {
      continue
    }
    if (closes(text)) {
      previous_from[level] = 0
      level--
      if (opened_at[level + 1]) {
        unit(opened_at[level + 1], i, level)
      }
    } else if (opens(text)) {
      if (text ~ /^::/) {
        previous_from[level] = 0
      }
      level++
      opened_at[level] = text ~ /^(atomic[ \t]*\{|if|do)$/ ? i : 0
      atomic_level[level] = text ~ /atomic[ \t]*\{$/
      previous_from[level] = 0
    } else if (is_statement(text) || text ~ /^(if|do) .*(fi|od);?$/) {
      unit(i, i, level)
    } else {
      previous_from[level] = 0
    }
  }
}

# The length of a line's code, before any comment on it.
function code_length(text) {
  return index(text, "/*") ? index(text, "/*") - 1 : length(text)
}

# The comparisons of `text`, each nudged, as mutants of line `line`.
function nudge_comparisons(line, text,   at, two, one, before, nudged, n) {
  n = code_length(text)
  for (at = 1; at <= n; at++) {
    two = substr(text, at, 2)
    one = substr(text, at, 1)
    before = at > 1 ? substr(text, at - 1, 1) : ""
    nudged = ""
    if (two == "==") { nudged = "!="; width = 2 }
    else if (two == "!=") { nudged = "=="; width = 2 }
    else if (two == "<=") { nudged = "<"; width = 2 }
    else if (two == ">=") { nudged = ">"; width = 2 }
    else if (one == "<" && substr(text, at + 1, 1) != "<") { nudged = "<="; width = 1 }
    else if (one == ">" && before != "-" && before != ">" && substr(text, at + 1, 1) != ">") { nudged = ">="; width = 1 }
    if (nudged != "") {
      emit("compare " substr(text, at, width) " to " nudged, trim(text), at,
           line, line, substr(text, 1, at - 1) nudged substr(text, at + width), 0, 0)
      at += width - 1
    }
  }
}

# The constants of `text`, each one up and one down, as mutants.
function nudge_constants(line, text,   at, n, c, start, value, before, after) {
  n = code_length(text)
  for (at = 1; at <= n; at++) {
    c = substr(text, at, 1)
    if (c !~ /[0-9]/) {
      continue
    }
    start = at
    while (at <= n && substr(text, at, 1) ~ /[0-9]/) {
      at++
    }
    before = start > 1 ? substr(text, start - 1, 1) : ""
    after = substr(text, at, 1)
    if (before ~ /[A-Za-z_]/ || after ~ /[A-Za-z_]/) {
      continue
    }
    value = substr(text, start, at - start) + 0
    emit("constant " value " up", trim(text), start, line, line,
         substr(text, 1, start - 1) (value + 1) substr(text, at), 0, 0)
    if (value > 0) {
      emit("constant " value " down", trim(text), start, line, line,
           substr(text, 1, start - 1) (value - 1) substr(text, at), 0, 0)
    }
    at--
  }
}

# What shows that the mutant KEY (-v prove=KEY) is equivalent, for
# mutate.sh: with -v assertion=EXPR, FOLDER/witness.pml, the model with
# assert(EXPR) just before the statement the mutant changes; otherwise, for
# a swap, a line saying whether the two statements commute.
function proof(kind, from, to, from2, to2, extra,   file, i, arrow, text, pair) {
  if (assertion != "") {
    file = out "/witness.pml"
    for (i = 1; i <= total; i++) {
      text = lines[i]
      if (i == from && trim(text) ~ /^::/) {
        arrow = index(text, "->") + 2
        split(extra, pair, " / ")
        arrow += index(substr(text, arrow), trim(pair[1])) - 1
        text = substr(text, 1, arrow - 1) "assert(" assertion "); " substr(text, arrow)
      } else if (i == from) {
        print "assert(" assertion ");" > file
      }
      print text > file
    }
    close(file)
    return
  }
  if (kind == "swap in option") {
    split(extra, pair, " / ")
  } else if (kind == "swap with the next") {
    pair[1] = code_of(from, to)
    pair[2] = code_of(from2, to2)
  } else {
    print "commute: no: not a swap of two statements" > (out "/proof")
    close(out "/proof")
    return
  }
  print "commute: " commutes(pair[1], pair[2], swap_in_atomic) > (out "/proof")
  close(out "/proof")
}

# The own code of lines from..to, a line each, with the comments that quote
# the lines of output it writes (so that "Philosopher i state: value" names
# i and value).
function code_of(from, to,   i, text) {
  text = ""
  for (i = from; i <= to; i++) {
    if (mutable[i] && trim(lines[i]) !~ /^#/) {
      text = text (text == "" ? "" : " ") trim(lines[i])
    }
  }
  return text
}

# The names a statement reads or writes, inline calls expanded, as keys of
# `names`; a line of output (an atomic step) names "output", which every
# process sees.
function names_of(text, names,   rest, name) {
  rest = expanded(text)
  if (rest ~ /atomic/) {
    names["output"] = 1
  }
  while (match(rest, /[A-Za-z_][A-Za-z_0-9]*/)) {
    name = substr(rest, RSTART, RLENGTH)
    rest = substr(rest, RSTART + RLENGTH)
    if (name !~ /^(true|false|skip|assert|atomic|if|fi|do|od|else|break|run)$/) {
      names[name] = 1
    }
  }
}

# The statement with each inline call's name replaced by the inline's body,
# its arguments kept.
function expanded(text,   rest, done, name, guard) {
  rest = text
  done = ""
  while (match(rest, /[A-Za-z_][A-Za-z_0-9]*\(/)) {
    name = substr(rest, RSTART, RLENGTH - 1)
    done = done substr(rest, 1, RSTART - 1)
    rest = substr(rest, RSTART + RLENGTH - 1)
    if (name in inline_body && ++guard < 50) {
      rest = inline_body[name] "\n" rest
    } else {
      done = done name
    }
  }
  return done rest
}

# The names a statement writes: what it assigns, inline calls expanded.
function written_by(text, written,   rest, name) {
  rest = expanded(text)
  if (rest ~ /atomic/) {
    written["output"] = 1
  }
  while (match(rest, /[A-Za-z_][A-Za-z_0-9]*(\[[^]]*\])?[ \t]*(=[^=]|\+\+|--)/)) {
    name = substr(rest, RSTART, RLENGTH)
    sub(/[^A-Za-z_0-9].*$/, "", name)
    written[name] = 1
    rest = substr(rest, RSTART + RLENGTH)
  }
}

# Whether a statement can block: a guard or an option, inline calls
# expanded; an assertion never blocks.
function can_block(text,   parts, n, k, line) {
  n = split(expanded(text), parts, /[;\n]/)
  for (k = 1; k <= n; k++) {
    line = trim(parts[k])
    if (line ~ /->/ || line ~ /(==|!=|<|>)/ && line !~ /^assert/) {
      return 1
    }
  }
  return 0
}

function local_only(text,   names, name) {
  names_of(text, names)
  for (name in names) {
    if (name in global_name || name == "output") {
      return 0
    }
  }
  return 1
}

# "yes", or "no: " and why. Two statements commute when neither writes a
# name the other reads or writes, and either both run in one atomic step
# without blocking, or one of them is a non-blocking step on the process's
# own locals, which no other process sees.
function commutes(a, b, in_atomic,   written_a, written_b, names_a, names_b, name) {
  written_by(a, written_a)
  written_by(b, written_b)
  names_of(a, names_a)
  names_of(b, names_b)
  for (name in written_a) {
    if (name in names_b) { return "no: " name " is written by '" a "' and named by '" b "'" }
  }
  for (name in written_b) {
    if (name in names_a) { return "no: " name " is written by '" b "' and named by '" a "'" }
  }
  if (in_atomic && !can_block(a) && !can_block(b)) {
    return "yes"
  }
  if (local_only(a) && !can_block(a) || local_only(b) && !can_block(b)) {
    return "yes"
  }
  return "no: other processes could see the two in either order"
}

# The inlines' bodies and the globals' names.
function read_names(   i, text, name, in_inline) {
  for (i = 1; i <= total; i++) {
    text = trim(lines[i])
    if (match(text, /^inline [A-Za-z_]+/)) {
      in_inline = substr(text, 8, RLENGTH - 7)
      continue
    }
    if (in_inline && text ~ /^\}/) {
      in_inline = ""
      continue
    }
    if (in_inline && text !~ /^(#|\/\*)/) {
      inline_body[in_inline] = inline_body[in_inline] "\n" text
    }
    if (i < first && match(text, /^(byte|bool|short|int|mtype) [A-Za-z_]+/)) {
      name = substr(text, RSTART, RLENGTH)
      sub(/^[a-z]+ /, "", name)
      global_name[name] = 1
    }
  }
}

{ lines[NR] = $0 }

END {
  total = NR
  for (i = 1; i <= total; i++) {
    if (lines[i] ~ /^inline AteTwice/) { first = i }
    if (lines[i] ~ /^init \{/) { init = i }
    if (init && !last && i > init && lines[i] ~ /^\}/) { last = i }
  }
  depth = 0
  for (i = 1; i <= total; i++) {
    text = trim(lines[i])
    if (text ~ /^#[ \t]*if/) { open_if(text); barrier[i] = !variant[depth]; continue }
    if (text ~ /^#[ \t]*(else|elif)/) { next_branch(text); barrier[i] = !variant[depth]; continue }
    if (text ~ /^#[ \t]*endif/) { barrier[i] = !variant[depth]; depth--; continue }
    own[i] = own_code()
    mutable[i] = i >= first && i <= last && own[i] && text !~ /^#/
  }
  # The constants the code is built with: each object-like #define of its
  # own but the count (every check sets N), and each global's first value.
  for (i = 1; i < first; i++) {
    text = trim(lines[i])
    if (own[i] && (text ~ /^#define [A-Za-z_]+[ \t]/ && text !~ /^#define N / ||
                   text ~ /^(byte|bool|short|int) [A-Za-z_]+ = /)) {
      nudge_comparisons(i, lines[i])
      nudge_constants(i, lines[i])
    }
  }
  read_names()
  find_units()
  for (i = first; i <= last; i++) {
    text = trim(lines[i])
    # A comment's lines, however many, are none of the code.
    if (in_comment || text ~ /^\/\*/) {
      in_comment = text !~ /\*\/$/
      continue
    }
    if (!mutable[i]) {
      continue
    }
    if (is_statement(text)) {
      indent = lines[i]
      sub(/[^ \t].*$/, "", indent)
      emit("skip", text, "", i, i, indent "skip" (separated(i) ? ";" : ""), 0, 0)
      if (is_call(text)) {
        emit("duplicate", text, "", i, i,
             indent (separated(i) ? text : text ";") "\n" lines[i], 0, 0)
      }
    }
    if (text ~ /^::/) {
      option_statements(i)
    }
    if (text !~ /^(inline|proctype|init)/) {
      nudge_comparisons(i, lines[i])
      nudge_constants(i, lines[i])
    }
  }
}
