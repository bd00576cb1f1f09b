#!/usr/bin/env bash
# Emacs, in batch, with the eglot snippet of editors/emacs and korvel-lsp:
# opens a game whose include stands in a subfolder under a lower-case name,
# receives the diagnostics of its undefined label through Flymake, jumps
# from a reference to its declaration in the include (one server for both
# files) and gets the hover of a label there. The README's copy of the
# snippet is the file's.
# Usage: emacs_lsp_test.sh KORVEL_LSP SNIPPET README
set -u
server=$1 snippet=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") readme=$3
command -v emacs >/dev/null || { echo "emacs not installed: skipped"; exit 77; }
emacs --batch --eval "(require 'eglot)" >/dev/null 2>&1 || { echo "eglot not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=lsp_game.sh
. "$(dirname "$0")/lsp_game.sh"
fail() { echo "emacs: $*"; failures=$((failures + 1)); }

readme_snippet "$readme" elisp "$snippet"

lsp_game "$server"

cat >"$work/steps.el" <<'ELISP'
(require 'eglot)
(defvar transcript nil)
(defun say (format &rest args) (push (apply #'format format args) transcript))
(defun finish (status)
  (with-temp-file (getenv "TRANSCRIPT") (insert (mapconcat #'identity (reverse transcript) "\n") "\n"))
  (kill-emacs status))
(defun step (what check)
  (let ((tries 0))
    (while (and (not (funcall check)) (< (setq tries (1+ tries)) 200))
      (accept-process-output nil 0.05))
    (unless (funcall check) (say "TIMEOUT %s" what) (finish 1))))

(defvar game-folder default-directory)
(find-file "GAME.QND")
(say "opened %s (%s, %s)" (buffer-name) major-mode buffer-file-coding-system)
(run-hooks 'post-command-hook) ; eglot-ensure connects after a command
(step "server" (lambda () (eglot-current-server)))
(step "diagnostics" (lambda () (flymake-diagnostics)))
(dolist (d (flymake-diagnostics))
  (save-excursion
    (goto-char (flymake-diagnostic-beg d))
    (say "diagnostic %d:%d %s: %s" (line-number-at-pos) (1+ (current-column))
         (flymake-diagnostic-type d) (flymake-diagnostic-text d))))

(goto-char (point-min)) (forward-line 1) (search-forward "[Ce")
(say "definition of the label at %d:%d of %s" (line-number-at-pos) (1+ (current-column)) (buffer-name))
(let ((game (current-buffer)))
  (call-interactively #'xref-find-definitions)
  (step "definition" (lambda () (not (eq (current-buffer) game)))))
(say "jumped to %s line %d column %d: %s" (file-relative-name buffer-file-name game-folder)
     (line-number-at-pos) (1+ (current-column))
     (buffer-substring-no-properties (line-beginning-position) (line-end-position)))
(say "servers: %d" (length (hash-table-values eglot--servers-by-project)))

(goto-char (point-min)) (forward-line 1) (search-forward "[Ha")
(say "hover at %d:%d of %s" (line-number-at-pos) (1+ (current-column)) (buffer-name))
(let* ((hover (jsonrpc-request (eglot--current-server-or-lose) :textDocument/hover
                               (eglot--TextDocumentPositionParams)))
       (contents (plist-get hover :contents)))
  (dolist (line (split-string (if (stringp contents) contents (format "%s" (or (plist-get contents :value) contents))) "\n"))
    (say "hover: %s" line)))
(finish 0)
ELISP

(cd "$work/game" && PATH="$work/bin:$PATH" TRANSCRIPT="$work/transcript.txt" timeout 60 emacs --batch \
  -l "$snippet" -l "$work/steps.el" </dev/null >"$work/emacs.log" 2>&1)
status=$?
cat "$work/transcript.txt" 2>/dev/null
((status == 0)) || { cat "$work/emacs.log"; fail "emacs stopped with status $status"; }
grep -q '^opened GAME.QND (quendar-mode, cp437' "$work/transcript.txt" 2>/dev/null || fail "GAME.QND not in quendar-mode and cp437"
grep -q '^diagnostic 3:6 .*Label not defined' "$work/transcript.txt" 2>/dev/null || fail "no diagnostic of [Attic] on line 3"
grep -q '^jumped to parts/cellar.qnd line 1 ' "$work/transcript.txt" 2>/dev/null || fail "no jump to the declaration of [Cellar]"
grep -q '^servers: 1$' "$work/transcript.txt" 2>/dev/null || fail "the include got a server of its own"
grep -Eq '^hover: .*[^0-9]2([^0-9]|$)' "$work/transcript.txt" 2>/dev/null || fail "no hover with the number of [Hall], 2"

((failures == 0)) && echo "emacs: all steps pass"
exit $((failures > 0))
