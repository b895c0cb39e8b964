# The library graph's check (scripts/check-layers runs it from the top of the tree):
#   awk -f library-graph.awk phase=table TABLE phase=files FILES phase=cmake CMakeLists.txt... \
#       phase=includes INCLUDES
# TABLE: scripts/library-graph. FILES: every file of the tree, one path a line. INCLUDES: the quoted
# includes of the sources, as grep -n prints them ("path:line:#include "x/y.h"").
# A file belongs to the table line whose folder holds it most closely. An include is resolved to the
# header file the compiler would take (beside the including file, else below an include folder of the
# tree), so libraries sharing an include prefix are told apart by where the header lies. A line may use
# the lines it lists and, through them, what those may use.

function fail(msg) {
  print "check-layers: " msg > "/dev/stderr"
  failed = 1
}

function trim_slash(p) {
  sub(/\/+$/, "", p)
  sub(/^\.\//, "", p)
  return p
}

# a/b/../c -> a/c; a path that climbs out of the tree is returned as it is, and resolves to nothing
function normalize(p,    parts, n, i, out, depth) {
  n = split(p, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") {
      if (depth == 0) return p
      depth--
      continue
    }
    out[++depth] = parts[i]
  }
  p = ""
  for (i = 1; i <= depth; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}

function dir_of(p) {
  return (p ~ /\//) ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : ""
}

# The table line that owns a path: the one whose folder is its longest leading folder.
function owner(p,    d) {
  for (d = p; ; d = dir_of(d)) {
    if (d in line_of_folder) return line_of_folder[d]
    if (d == "") return ""
  }
}

function may_use(a, b) {
  return a == b || uses_any[a] || ((a, b) in reach)
}

function visit(start, node,    n, list, i) {
  n = split(uses[node], list, " ")
  for (i = 1; i <= n; i++) {
    if (list[i] == "*") continue
    if (list[i] == start) {
      fail("the table's lines " start " and " node " use each other")
      continue
    }
    if ((start, list[i]) in reach) continue
    reach[start, list[i]] = 1
    visit(start, list[i])
  }
}

function matches_prefix(line, header,    n, list, i) {
  n = split(prefixes[line], list, ",")
  for (i = 1; i <= n; i++) {
    if (list[i] == "*" || header == list[i]) return 1
    if (list[i] ~ /\/$/ && substr(header, 1, length(list[i])) == list[i]) return 1
  }
  return 0
}

function check_use(where, from, to, what) {
  if (!may_use(from, to)) fail(where ": " what " of " to ", which " from " may not use")
}

# --- the table: name, folder (- for a library from outside the tree), include prefixes, what it may use
phase == "table" {
  sub(/#.*/, "")
  if (NF == 0) next
  if (NF < 3) {
    fail(FILENAME ":" FNR ": a line is: name folder prefixes [libraries it may use]")
    next
  }
  if ($1 in folder) fail(FILENAME ":" FNR ": " $1 " is in the table twice")
  names[++name_count] = $1
  folder[$1] = $2
  prefixes[$1] = $3
  uses[$1] = ""
  for (i = 4; i <= NF; i++) {
    if ($i == "-") continue
    uses[$1] = uses[$1] (i > 4 ? " " : "") $i
    if ($i == "*") uses_any[$1] = 1
  }
  if ($2 != "-") {
    if ($2 in line_of_folder) fail(FILENAME ":" FNR ": folder " $2 " is in the table twice")
    line_of_folder[trim_slash($2)] = $1
  }
  next
}

phase == "files" {
  file_exists[$0] = 1
  dir_exists[dir_of($0)] = 1
  if ($0 ~ /(^|\/)include\/[^\/]+$/ || $0 ~ /(^|\/)include\/.*\//) {
    root = $0
    sub(/\/include\/.*$/, "/include", root)
    sub(/^include\/.*$/, "include", root)
    include_root[root] = 1
  }
  if ($0 ~ /\.(c|cc|cpp|h|hpp|in|mm)$/ && owner($0) == "")
    fail($0 ": no line of the library graph (scripts/library-graph) holds it")
  next
}

# --- the build files: the targets each defines, what they link, the include folders they add
phase == "cmake" && FNR == 1 {
  cmake_dir = dir_of(FILENAME)
  call = ""
}
phase == "cmake" {
  text = $0
  sub(/(^|[ \t])#.*/, "", text)
  if (call == "" && match(text, /^[ \t]*(add_library|add_executable|tavrin_library|tavrin_test|tavrin_fuzzer|tavrin_dll|target_link_libraries|target_include_directories)[ \t]*\(/)) {
    call = text
    call_line = FNR
  } else if (call != "") {
    call = call " " text
  }
  if (call != "" && index(call, ")")) {
    cmake_call(FILENAME, cmake_dir, call_line, substr(call, 1, index(call, ")") - 1))
    call = ""
  }
  next
}

function cmake_call(file, dir, line, text,    command, args, n, i, start, in_deps, item, target) {
  command = text
  sub(/[ \t]*\(.*/, "", command)
  sub(/^[ \t]*/, "", command)
  sub(/^[^(]*\(/, "", text)
  gsub(/"/, "", text)
  n = split(text, args, /[ \t]+/)
  # split leaves an empty first field for leading blanks
  start = (args[1] == "") ? 2 : 1
  target = args[start]
  if (command ~ /^(add_library|add_executable|tavrin_library|tavrin_test|tavrin_fuzzer|tavrin_dll)$/ && target !~ /^\$/)
    defined_in[target] = dir
  if (command == "target_include_directories") {
    for (i = start + 1; i <= n; i++) {
      item = args[i]
      if (item ~ /^(PUBLIC|PRIVATE|INTERFACE|SYSTEM|BEFORE|AFTER)$/ || item == "") continue
      if (sub(/^\$\{CMAKE_CURRENT_SOURCE_DIR\}\/?/, "", item)) item = (dir == "" ? "" : dir "/") item
      else if (sub(/^\$\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}\/?/, "", item)) {}
      else if (item ~ /^[$\/]/) continue  # generated, or outside the tree
      else item = (dir == "" ? "" : dir "/") item
      include_root[trim_slash(normalize(item))] = 1
    }
    return
  }
  if (command == "target_link_libraries") {
    for (i = start + 1; i <= n; i++) link_item(file, dir, line, args[i])
  } else if (command == "tavrin_fuzzer") {
    for (i = start + 2; i <= n; i++) link_item(file, dir, line, args[i])
  } else if (command == "tavrin_library" || command == "tavrin_test") {
    in_deps = 0
    for (i = start + 1; i <= n; i++) {
      if (args[i] ~ /^[A-Z_]+$/) in_deps = (args[i] == "DEPS")
      else if (in_deps) link_item(file, dir, line, args[i])
    }
  }
}

function link_item(file, dir, line, item) {
  if (item ~ /^(PUBLIC|PRIVATE|INTERFACE|)$/ || item ~ /^-/) return
  if (item ~ /^\$<LINK_LIBRARY:/) {
    sub(/^\$<LINK_LIBRARY:[^,]*,/, "", item)
    sub(/>$/, "", item)
  }
  links[++link_count] = file ":" line SUBSEP dir SUBSEP item
}

# --- the includes: resolve each to the header it takes, and that header to its line
phase == "includes" {
  path = $0
  sub(/:.*/, "", path)
  rest = substr($0, length(path) + 2)
  line = rest
  sub(/:.*/, "", line)
  header = rest
  sub(/^[^"]*"/, "", header)
  sub(/".*/, "", header)
  includes[++include_count] = path SUBSEP line SUBSEP header
  next
}

END {
  for (i = 1; i <= name_count; i++) {
    n = split(uses[names[i]], list, " ")
    for (j = 1; j <= n; j++)
      if (list[j] != "*" && !(list[j] in folder))
        fail("scripts/library-graph: " names[i] " may use " list[j] ", which is no line of the table")
    f = folder[names[i]]
    if (f != "-" && !(trim_slash(f) in dir_exists) && !has_files_below(trim_slash(f)))
      fail("scripts/library-graph: " names[i] "'s folder " f " holds no files")
  }
  for (i = 1; i <= name_count; i++) visit(names[i], names[i])

  for (i = 1; i <= include_count; i++) {
    split(includes[i], part, SUBSEP)
    check_include(part[1], part[2], part[3])
  }

  for (i = 1; i <= link_count; i++) {
    split(links[i], part, SUBSEP)
    where = part[1]
    from = owner(part[2])
    item = part[3]
    if (item in defined_in) to = owner(defined_in[item])
    else if (item in folder && folder[item] == "-") to = item
    else if (item ~ /^\$\{/) continue  # a variable of a helper function, not a library
    else {
      fail(where ": links " item ", which no line of scripts/library-graph names")
      continue
    }
    if (from == "") {
      fail(where ": no line of scripts/library-graph holds this folder")
      continue
    }
    check_use(where, from, to, "links " item)
  }
  exit failed
}

function has_files_below(d,    p) {
  for (p in file_exists) if (substr(p, 1, length(d) + 1) == d "/") return 1
  return 0
}

function check_include(path, line, header,    from, found, to, root, candidate, lines, count, n, i, j, list, places, first, known_prefix) {
  from = owner(path)
  if (from == "" || uses_any[from]) return
  # beside the including file first, as the compiler looks
  candidate = normalize((dir_of(path) == "" ? "" : dir_of(path) "/") header)
  if (candidate in file_exists) {
    check_use(path ":" line, from, owner(candidate), "includes " header)
    return
  }
  count = 0
  for (root in include_root) {
    candidate = normalize(root "/" header)
    if (!(candidate in file_exists)) continue
    to = owner(candidate)
    if (!(to in lines)) {
      lines[to] = candidate
      found = to
      count++
    }
  }
  if (count > 1) {
    places = ""
    for (to in lines) places = places " " lines[to]
    fail(path ":" line ": " header " is found in more than one library:" places)
    return
  }
  if (count == 1) {
    if (!matches_prefix(found, header))
      fail(path ":" line ": " header " lies in " found ", whose include prefixes (" prefixes[found] ") do not cover it")
    check_use(path ":" line, from, found, "includes " header)
    return
  }
  # Not in the tree: a header the build generates, named whole in the table, or none at all.
  for (i = 1; i <= name_count; i++) {
    n = split(prefixes[names[i]], list, ",")
    for (j = 1; j <= n; j++) {
      if (list[j] == header) {
        check_use(path ":" line, from, names[i], "includes " header)
        return
      }
      first = header
      sub(/\/.*/, "/", first)
      if (list[j] == first && first ~ /\/$/) known_prefix = 1
    }
  }
  if (known_prefix) fail(path ":" line ": " header " is no header of the tree")
}
