#pragma once
// n rising chirps, then silence: one for a refused key, three for an error, a
// question or a key without a command, five for a file written or read.
void alert_tones(int n);
