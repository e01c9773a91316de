# The manual page's error-line templates as regular expressions, one per line: each ".BI" or ".B"
# line that begins with "Error:", its quoted words literal and its bare words placeholders (".+").
/^\.BI? "Error:/ {
  line = substr($0, index($0, " ") + 1); regex = "^"
  while (line != "") {
    if (substr(line, 1, 1) == "\"") {
      end = index(substr(line, 2), "\""); word = substr(line, 2, end - 1)
      line = substr(line, end + 2)
      gsub(/[][\\.^$*+?(){}|\/]/, "\\\\&", word); regex = regex word
    } else {
      end = index(line, " "); if (end == 0) end = length(line) + 1
      line = substr(line, end); regex = regex ".+"
    }
    sub(/^ +/, "", line)
  }
  print regex "$"
}
