# German prose of `bytes` bytes in lines of about 70 characters, paragraphs of eight
# lines: the text the whole-process typing benchmarks open.
#   awk -v bytes=N -f bench/prose.awk
BEGIN {
  split("Der Text steht hier in einer Zeile mit Wörtern wie Größe, Übung und Straße, die immer wieder kommen", w, " ")
  n = 0; line = 0
  while (n < bytes) {
    s = ""
    for (i = 1; i <= 10; ++i) s = s w[(line * 7 + i * 3) % 17 + 1] " "
    print s; n += length(s) + 1; ++line
    if (line % 8 == 0) { print ""; ++n }
  }
}
