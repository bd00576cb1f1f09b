# CMDSCAN's job done by awk, the yardstick of bench/run.sh. Run it with
# LC_ALL=C (so that toupper changes a to z only) as
#   awk -v out=NAME.scn -f cmdscan.awk NAME.cmd > console
# A CR ends a line and takes an LF right after it along (a lone LF stays in
# the line), a Ctrl-Z ends the text; trailing blanks go, letters become
# capitals (a to z and seven accented letters of code page 437), and a line
# that begins with COMMAND gets "         rem " and its number in the field
# "###". Every line goes to `out` with CR LF; the numbered ones also to the
# standard output.
BEGIN {
  RS = "\r\n?"
  ORS = "\r\n"
  lead = "         rem "
  n = 1
}
{
  line = $0
  end = index(line, "\032")
  if (end == 1) exit
  if (end > 1) line = substr(line, 1, end - 1)
  sub(/ +$/, "", line)
  line = toupper(line)
  if (line ~ /[\201\202\204\206\207\224\244]/) {
    gsub(/\204/, "\216", line); gsub(/\224/, "\231", line); gsub(/\201/, "\232", line)
    gsub(/\202/, "\220", line); gsub(/\244/, "\245", line); gsub(/\206/, "\217", line)
    gsub(/\207/, "\200", line)
  }
  if (substr(line, 1, 7) == "COMMAND") {
    line = line lead (n >= -99 && n <= 999 ? sprintf("%3d", n) : "%" n)
    printf "%s\n", line
    n = n == 32767 ? -32768 : n + 1
  }
  print line > out
  if (end > 1) exit
}
