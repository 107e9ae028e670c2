/* The resident part alone, linked relocatable by dos/check_resident.cmake: the load-only
   functions and everything else not resident are discarded, so that a reference from resident
   code or data to any of them fails the link with both sections named. The start-up's jump at
   100h goes too: it is in the resident part only because a .COM program starts there. */
SECTIONS
{
  /DISCARD/ : { *(.text.start) INCLUDE zemmouse/load_only.ld }
  .resident : { INCLUDE zemmouse/resident.ld }
  /DISCARD/ : { *(*) }
}
