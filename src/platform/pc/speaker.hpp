#pragma once
// The PC speaker: a square-wave tone until changed, and the millisecond delay.
void sound(unsigned frequency_hz);
void nosound();
void delay(unsigned ms);
