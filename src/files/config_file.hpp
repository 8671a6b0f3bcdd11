#pragma once
// "zelkora.cfg" in the working directory: port, interrupt line, gray table,
// image adjust and the name of the current setup.
void read_config();
void write_config();
