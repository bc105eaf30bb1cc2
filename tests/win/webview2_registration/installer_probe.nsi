; The installer's WebView2 Runtime check alone, built from the same generated
; rule as Tarnwick-VERSION-setup.exe and as it is built (64-bit, per user):
; exits with 11 when the check finds the runtime, 10 when not.
;   makensis -DOUTFILE=... -DWEBVIEW2_RULE=... installer_probe.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
Name "WebView2 check"
OutFile "${OUTFILE}"

!include "${WEBVIEW2_RULE}"

Section
  Call webview2_installed
  IntOp $0 $0 + 10
  SetErrorLevel $0
SectionEnd
