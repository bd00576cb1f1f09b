;;; quendar-eglot.el --- korvel-lsp for Quendar game sources in Emacs -*- lexical-binding: t -*-

;; Emacs 29 has eglot; Emacs 28 gets it from ELPA (Debian: elpa-eglot).
;; A small mode for .QND files, read and written in code page 437 byte for
;; byte, and korvel-lsp (on PATH) as eglot's server for it: diagnostics
;; through Flymake, M-. to a declaration, hover through ElDoc.

(define-derived-mode quendar-mode prog-mode "Quendar"
  "Major mode for Quendar game sources numbered by KORVEL."
  (setq-local comment-start "#COMMENT ")
  (setq-local comment-end ""))
(add-to-list 'auto-mode-alist '("\\.[qQ][nN][dD]\\'" . quendar-mode))
(modify-coding-system-alist 'file "\\.[qQ][nN][dD]\\'" 'cp437)

(defvar quendar-settings
  '(:quendar (:mainSource ""      ; the game's main source; empty: every source no other includes
              :options ""         ; KORVEL options, as on the command line
              :encoding "cp437")) ; the code page of the sources
  "The settings that korvel-lsp is given.")

;; One server for each game folder: the highest folder above a source of
;; which each, from the source's own up, holds sources (an include in a
;; subfolder belongs to its game).
(defun quendar-game-folder (directory)
  "The game folder of the sources in DIRECTORY."
  (let ((folder (file-name-as-directory (expand-file-name directory))) parent)
    (while (and (setq parent (file-name-directory (directory-file-name folder)))
                (not (equal parent folder))
                (directory-files parent nil "\\.[qQ][nN][dD]\\'" t 1))
      (setq folder parent))
    folder))
(defun quendar-project (directory)
  "The game folder of DIRECTORY as a project, in a Quendar buffer."
  (when (derived-mode-p 'quendar-mode)
    (cons 'transient (quendar-game-folder directory))))
(with-eval-after-load 'project
  (add-hook 'project-find-functions #'quendar-project))

(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs
               `(quendar-mode . ("korvel-lsp" :initializationOptions ,quendar-settings))))
(add-hook 'quendar-mode-hook
          (lambda ()
            (setq-local eglot-workspace-configuration quendar-settings)
            (eglot-ensure)))

;;; quendar-eglot.el ends here
