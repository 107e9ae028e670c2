/* The functions of the resident part's objects that run only while ZEMMOUSE.COM loads: the
   driver's load, with its search for a serial mouse, the PS/2 feed's install and the serial
   feed's entries, and the far and interrupt entries handed out before the program stays (with
   the texts of their failures). By their sections' (mangled) names; the build check
   (dos/check_resident.cmake) fails, naming it, when code that stays calls one of them.
   Included by dos/zemmouse.ld and by the check's own script. */
*(.text._Z17mouse_driver_load*)
*(.text._Z24mouse_driver_find_serial*)
*(.text._ZN6driver12_GLOBAL__N_18set_line*)
*(.text._ZN6driver12_GLOBAL__N_110bios_ticks*)
*(.text._ZN6driver11ps2_install*)
*(.text._ZN6driver14serial_entries*)
*(.text._Z13resident_wait*)
*(.text._Z18resident_far_entry*)
*(.text._Z24resident_interrupt_entry*)
*/obj/dos/resident.cpp.o(.text._ZN12_GLOBAL__N_19entry_for* .rodata._ZN12_GLOBAL__N_19entry_for*)
*/obj/dos/resident.cpp.o(.text._ZN12_GLOBAL__N_114internal_error*)
*(.text._Z13resident_data*)
*(.text._Z21resident_unload_entry*)
*/obj/dos/frame_call.S.o(.text.regs_call)
