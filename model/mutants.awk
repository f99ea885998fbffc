# Makes the mutants of the model, mechanically: of every statement of the
# philosopher and supervisor processes (and the inlines they call) that the
# code itself takes, leaving out what only a check, a probe, a planted fault
# or the timing assumption adds, one mutant that makes it skip, one that
# swaps it with the statement after it, and one for each comparison and each
# constant in it, nudged (== and !=, < and <=, > and >=, each constant one
# up and one down).
#
#   awk -v out=FOLDER -f mutants.awk dining.pml
#
# Writes FOLDER/ID.pml for each mutant and prints "ID<TAB>KEY" for each,
# KEY saying what was changed in words that do not depend on line numbers:
# the kind, the statement as written, and which of its equal occurrences.

function trim(text) {
  sub(/^[ \t]+/, "", text)
  sub(/[ \t]+$/, "", text)
  return text
}

# Whether the branch now open at every level of #if is the code's own.
function own_code(   level) {
  for (level = 1; level <= depth; level++) {
    if (!(in_else[level] ? real_else[level] : real_if[level])) {
      return 0
    }
  }
  return 1
}

function open_if(condition,   ghost, fault, negated) {
  depth++
  ghost = condition ~ /CHECK_|PROBE_|KEEP_|TIMED/
  fault = condition ~ /FAULT_/
  negated = condition ~ /^#[ \t]*ifndef/ || condition ~ /!defined/
  in_else[depth] = 0
  if (fault) {
    real_if[depth] = negated
    real_else[depth] = !negated
  } else if (ghost) {
    real_if[depth] = negated
    real_else[depth] = !negated
  } else {
    real_if[depth] = 1
    real_else[depth] = 1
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

# The statements after the arrow of an option line, ":: GUARD -> S; S; S",
# each made to skip, and each swapped with the one after it.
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
    emit("skip in option", line, rebuilt, trim(parts[k]), 0)
    if (k < n && trim(parts[k + 1]) !~ /^(break|skip)?$/) {
      rebuilt = head
      for (j = 1; j <= n; j++) {
        rebuilt = rebuilt (j > 1 ? ";" : "") \
                  (j == k ? " " trim(parts[k + 1]) : j == k + 1 ? " " trim(parts[k]) : parts[j])
      }
      emit("swap in option", line, rebuilt, trim(parts[k]) " / " trim(parts[k + 1]), 0)
    }
  }
}

function emit(kind, line, replacement, extra, swapWith,   id, key, i, file) {
  id = sprintf("m%03d", ++count)
  occurrence = ++seen[kind "|" trim(lines[line]) "|" extra]
  key = kind "|" trim(lines[line]) "|" extra "|" occurrence
  file = out "/" id ".pml"
  for (i = 1; i <= total; i++) {
    if (i == line) {
      print (swapWith ? lines[swapWith] : replacement) > file
    } else if (swapWith && i == swapWith) {
      print lines[line] > file
    } else {
      print lines[i] > file
    }
  }
  close(file)
  printf "%s\t%s\n", id, key
}

# The comparisons of `text`, each nudged, as mutants of line `line`.
function nudge_comparisons(line, text,   at, two, one, before, nudged, n) {
  n = length(text)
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
      emit("compare " substr(text, at, width) " to " nudged, line,
           substr(text, 1, at - 1) nudged substr(text, at + width), at, 0)
      at += width - 1
    }
  }
}

# The constants of `text`, each one up and one down, as mutants.
function nudge_constants(line, text,   at, n, c, start, value, before, after) {
  n = length(text)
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
    emit("constant " value " up", line,
         substr(text, 1, start - 1) (value + 1) substr(text, at), start, 0)
    if (value > 0) {
      emit("constant " value " down", line,
           substr(text, 1, start - 1) (value - 1) substr(text, at), start, 0)
    }
    at--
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
    if (text ~ /^#[ \t]*if/) { open_if(text); continue }
    if (text ~ /^#[ \t]*(else|elif)/) { in_else[depth] = 1; continue }
    if (text ~ /^#[ \t]*endif/) { depth--; continue }
    mutable[i] = i >= first && i <= last && own_code() && text !~ /^#/
  }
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
      body = text
      semicolon = sub(/;$/, "", body)
      indent = lines[i]
      sub(/[^ \t].*$/, "", indent)
      emit("skip", i, indent "skip" (semicolon ? ";" : ""), "", 0)
      if (i < last && mutable[i + 1] && is_statement(trim(lines[i + 1]))) {
        emit("swap with the next", i, "", trim(lines[i + 1]), i + 1)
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
