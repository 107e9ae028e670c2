# Sourced by the scripts that need the PC's defaults (PS/2 mouse, colour display, the vendor's
# driver): drops every ZEM_ setting and NO_COLOR that the caller's environment carries.
for name in $(env | sed -n 's/^\(ZEM_[A-Z0-9_]*\)=.*/\1/p'); do unset "$name"; done
unset NO_COLOR
