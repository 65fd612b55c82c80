;;; eglot_test.el --- pas2com-lsp driven by Emacs's eglot client, in batch mode -*- lexical-binding: t -*-
;; Opens a file with one mistake, waits for its diagnostic through flymake (started by
;; hand: batch mode has no idle timers), mends it by an
;; edit and waits for the diagnostics to clear, then hovers and finds a definition. Run as
;;   PAS2COM_LSP=server PAS2COM_LSP_FILE=file.pas emacs --batch -Q -l eglot_test.el
;; and exits 0 when every step passed.
(require 'package)
(add-to-list 'package-directory-list "/usr/share/emacs/site-lisp/elpa")  ; Debian's elpa-* packages
(package-initialize)
(require 'eglot)

(defun pas2com-test-fail (format &rest arguments)
  (princ (concat "eglot_test: " (apply #'format format arguments) "\n") #'external-debugging-output)
  (kill-emacs 1))

(defun pas2com-test-wait (what predicate)
  "Waits up to 10 seconds for PREDICATE, serving the server's messages meanwhile."
  (let ((deadline (+ (float-time) 10)))
    (while (and (not (funcall predicate)) (< (float-time) deadline))
      (accept-process-output nil 0.02))
    (unless (funcall predicate) (pas2com-test-fail "%s" what))))

(define-derived-mode pas2com-mode prog-mode "pas2com")
(add-to-list 'eglot-server-programs `(pas2com-mode ,(getenv "PAS2COM_LSP")))
(setq create-lockfiles nil         ; the fixture is edited in its buffer, never on disk
      auto-save-default nil
      eglot-sync-connect 10
      eglot-events-buffer-size 0
      flymake-no-changes-timeout nil)

(condition-case problem
    (progn
      (find-file (getenv "PAS2COM_LSP_FILE"))
      (pas2com-mode)
      (apply #'eglot (eglot--guess-contact))
      (pas2com-test-wait "the server did not start" (lambda () (eglot-current-server)))
      (flymake-mode 1)
      ;; The diagnostic of TOTL on line 14.
      (pas2com-test-wait "no diagnostics arrived" (lambda () (flymake-start) (flymake-diagnostics)))
      (let* ((d (car (flymake-diagnostics)))
             (line (line-number-at-pos (flymake-diagnostic-beg d))))
        (unless (= line 14) (pas2com-test-fail "diagnostic on line %d" line))
        (unless (eq (flymake-diagnostic-type d) 'eglot-error) (pas2com-test-fail "not an error"))
        (unless (string-match-p "undeclared identifier" (flymake-diagnostic-text d))
          (pas2com-test-fail "message: %s" (flymake-diagnostic-text d))))
      ;; Mend TOTL by an edit: eglot sends an incremental change.
      (goto-char (point-min))
      (search-forward "TOTL +")
      (replace-match "TOTAL +" t t)
      (eglot--signal-textDocument/didChange)
      (pas2com-test-wait "the diagnostic stayed after the edit" (lambda () (flymake-start) (null (flymake-diagnostics))))
      ;; Hover on K in ADD's statement.
      (goto-char (point-min))
      (forward-line 6)
      (search-forward "+ K")
      (backward-char 1)
      (let* ((answer (jsonrpc-request (eglot-current-server) :textDocument/hover
                                      (eglot--TextDocumentPositionParams)))
             (text (plist-get (plist-get answer :contents) :value)))
        (unless (and text (string-match-p "parameter of procedure ADD" text) (string-match-p "bp\\+6" text))
          (pas2com-test-fail "hover: %S" answer)))
      ;; The definition of ADD from its call on line 13, through xref.
      (goto-char (point-min))
      (forward-line 12)
      (search-forward "ADD(")
      (backward-char 2)
      (let* ((found (xref-backend-definitions 'eglot (xref-backend-identifier-at-point 'eglot)))
             (where (and found (xref-location-line (xref-item-location (car found))))))
        (unless (eql where 5) (pas2com-test-fail "definition on line %S" where)))
      (set-buffer-modified-p nil)
      (eglot-shutdown (eglot-current-server))
      (princ "eglot_test: passed\n")
      (kill-emacs 0))
  (error (pas2com-test-fail "%S" problem)))
