// The 3K model table as text: one row per field, columns K3385 K3383 K3387
// K3375 K3373 K3345 K3343 T3885 T3875; a dash marks a block or count the
// model lacks. Shared by the model-table test and the simulator's 3K map.
#pragma once

namespace zvsim {

// Each row is one line of the raw string, which opens and closes with a newline: "| ", the label,
// then nine cells separated by " | ", closed by " |". The cells follow the model order above, so
// the K3345 is the sixth cell (RTD count 6). A 0 means the model has the block at zero, a dash
// that it lacks it: the K3387 has DIO count 0, the K3385 none. Dashes are the character —, unlike
// the hyphens in labels. Two rows may share an address: DI filter and counter filter are both 40
// on the K3385.
inline const char* const kM3kModelTable = R"(
| AI flag | 0 | 0 | 0 | 1 | 1 | 0 | 0 | 0 | 1 |
| AO flag | 0 | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 1 |
| DI flag | 1 | 1 | 1 | 0 | 1 | 0 | 0 | 1 | 0 |
| DO flag | 1 | 1 | 1 | 0 | 1 | 1 | 1 | 1 | 0 |
| DIO flag | 0 | 1 | 0 | 0 | 1 | 0 | 0 | 0 | 0 |
| RTD flag | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 0 | 0 |
| TC flag | 0 | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 0 |
| counter flag | 1 | 1 | 1 | 0 | 1 | 0 | 0 | 1 | 0 |
| pulse flag | 1 | 1 | 1 | 0 | 1 | 1 | 1 | 1 | 0 |
| 32-bit pulse-width flag | 0 | 0 | 0 | 0 | 1 | 1 | 1 | 0 | 0 |
| logic flag | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 0 | 0 |
| safe-status flag | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 |
| RTD virtual flag | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 0 | 0 |
| TC virtual flag | 0 | 0 | 0 | 0 | 0 | 0 | 1 | 0 | 0 |
| DI count | 12 | 12 | 6 | 0 | 12 | 0 | 0 | 12 | 0 |
| DIO count | — | 4 | 0 | — | 12 | — | — | — | — |
| counter count | 12 | 12 | 6 | 0 | 12 | 0 | 0 | 12 | 0 |
| DO count | 8 | 12 | 6 | 0 | 12 | 4 | 4 | 8 | 0 |
| pulse count | 8 | 12 | 6 | 0 | 12 | 4 | 4 | 8 | 0 |
| AI count | 0 | 0 | 0 | 8 | 4 | 0 | 0 | 0 | 8 |
| AO count | 0 | 0 | 0 | 2 | 0 | 0 | 0 | 0 | 2 |
| RTD count | 0 | 0 | 0 | 0 | 0 | 6 | 0 | 0 | 0 |
| RTD virtual count | — | — | — | — | — | 6 | 0 | — | — |
| TC count | 0 | 0 | 0 | 0 | 0 | 0 | 8 | 0 | 0 |
| TC virtual count | — | — | — | — | — | — | 8 | — | — |
| internal-register count | 24 | 24 | 24 | 24 | 24 | 24 | 24 | 24 | 24 |
| internal-register base (HR) | 376 | 376 | 376 | 336 | 336 | 336 | 336 | 376 | 336 |
| counter trigger-word base (HR) | 340 | 192 | 96 | — | 236 | — | — | 0 | — |
| counter power-fail base (coil) | — | 144 | 66 | — | 144 | — | — | — | — |
| DO sequence-delay base (HR) | — | — | 132 | — | — | — | — | — | — |
| DO safe-word base (HR) | 272 | 108 | 54 | — | 152 | 84 | 100 | — | — |
| revision base (IR) | 4141 | 4141 | 4141 | 4141 | 4102 | 4102 | 4102 | 4141 | 4141 |
| date base (IR) | 4143 | 4143 | 4143 | 4143 | 4103 | 4103 | 4103 | 4143 | 4143 |
| DI base (DI) | 0 | 0 | 0 | — | 256 | — | — | 0 | — |
| DO base (coil) | 0 | 0 | 0 | — | 0 | 30 | 40 | 0 | — |
| DO safe base (coil) | 16 | 24 | — | — | 24 | 38 | 48 | 16 | — |
| AI raw base (IR) | — | — | — | 0 | 24 | — | — | — | 0 |
| AO base (HR) | — | — | — | 0 | — | — | — | — | 0 |
| AO safe base (HR) | — | — | — | 4 | — | — | — | — | 4 |
| DI mode base (HR) | 52 | 72 | 36 | — | 96 | — | — | 52 | — |
| DI filter base (HR) | 40 | 60 | 30 | — | 84 | — | — | 40 | — |
| DO mode base (HR) | 32 | 48 | 24 | — | 72 | 24 | 24 | 32 | — |
| DO power-on base (coil) | 8 | 12 | 6 | — | 12 | 34 | 44 | 8 | — |
| counter value base (IR) | 0 | 0 | 0 | — | 0 | — | — | 0 | — |
| counter clear base (coil) | 60 | 84 | 36 | — | 84 | — | — | 60 | — |
| counter overflow base (coil) | 72 | 96 | 42 | — | 96 | — | — | 72 | — |
| counter filter base (HR) | 40 | 60 | 30 | — | 84 | — | — | 40 | — |
| counter start base (coil) | 48 | 72 | 30 | — | 72 | — | — | 48 | — |
| counter trigger base (coil) | 84 | 108 | 48 | — | 108 | — | — | 84 | — |
| counter power-on base (coil) | 96 | 120 | 54 | — | 120 | — | — | 96 | — |
| counter safe base (coil) | 108 | 132 | 60 | — | 132 | — | — | 108 | — |
| pulse width-1 base (HR) | 24 | 36 | 18 | — | 48 | 16 | 16 | 24 | — |
| pulse width-2 base (HR) | 16 | 24 | 12 | — | 24 | 8 | 8 | 16 | — |
| pulse count base (HR) | 0 | 0 | 0 | — | 0 | 0 | 0 | 0 | — |
| pulse start base (coil) | 24 | 36 | 12 | — | 36 | 42 | 52 | 24 | — |
| pulse power-on base (coil) | 32 | 48 | 18 | — | 48 | 46 | 56 | 32 | — |
| pulse safe base (coil) | 40 | 60 | 24 | — | 60 | 50 | 60 | 40 | — |
| AI minimum base (IR) | — | — | — | 8 | 32 | — | — | — | 8 |
| AI minimum-reset base (coil) | — | — | — | 0 | 256 | — | — | — | 0 |
| AI maximum base (IR) | — | — | — | 16 | 40 | — | — | — | 16 |
| AI maximum-reset base (coil) | — | — | — | 8 | 260 | — | — | — | 8 |
| AI range base (HR) | — | — | — | 12 | 512 | — | — | — | 12 |
| AI status base (HR) | — | — | — | — | 108 | — | — | — | — |
| AO range base (HR) | — | — | — | 6 | — | — | — | — | 6 |
| AO power-on base (HR) | — | — | — | 2 | — | — | — | — | 2 |
| safe-status base (HR) | 4143 | 4143 | 4143 | 4143 | 4111 | 4111 | 4111 | 4143 | 4143 |
| logic base (HR) | 4252 | 4252 | 4252 | 4252 | 4134 | 4132 | 4132 | — | — |
| DIO mode base (coil) | — | 156 | — | — | 156 | — | — | — | — |
| RTD minimum-reset base (coil) | — | — | — | — | — | 0 | — | — | — |
| RTD maximum-reset base (coil) | — | — | — | — | — | 12 | — | — | — |
| RTD status base (coil) | — | — | — | — | — | 24 | — | — | — |
| RTD value base (IR) | — | — | — | — | — | 0 | — | — | — |
| RTD minimum base (IR) | — | — | — | — | — | 12 | — | — | — |
| RTD maximum base (IR) | — | — | — | — | — | 24 | — | — | — |
| RTD unit base (HR) | — | — | — | — | — | 28 | — | — | — |
| RTD sensor base (HR) | — | — | — | — | — | 40 | — | — | — |
| RTD math base (HR) | — | — | — | — | — | 4278 | — | — | — |
| TC minimum-reset base (coil) | — | — | — | — | — | — | 0 | — | — |
| TC maximum-reset base (coil) | — | — | — | — | — | — | 16 | — | — |
| TC status base (coil) | — | — | — | — | — | — | 32 | — | — |
| TC value base (IR) | — | — | — | — | — | — | 0 | — | — |
| TC minimum base (IR) | — | — | — | — | — | — | 32 | — | — |
| TC maximum base (IR) | — | — | — | — | — | — | 64 | — | — |
| TC unit base (HR) | — | — | — | — | — | — | 28 | — | — |
| TC sensor base (HR) | — | — | — | — | — | — | 44 | — | — |
| TC math base (HR) | — | — | — | — | — | — | 4278 | — | — |
| relay reset-time base (IR) | — | — | 24 | — | — | — | — | — | — |
| relay total base (IR) | — | — | 12 | — | — | — | — | — | — |
| relay current base (HR) | — | — | 120 | — | — | — | — | — | — |
| relay reset base (HR) | — | — | 120 | — | — | — | — | — | — |
| AI float base (IR; HR on the K3373) | — | — | — | 256 | 304 | — | — | — | — |
| scaling X1 base (HR) | — | — | — | 160 | 1032 | — | — | — | — |
| scaling X2 base (HR) | — | — | — | 144 | 1024 | — | — | — | — |
| scaling Y1 base (HR) | — | — | — | 192 | 1048 | — | — | — | — |
| scaling Y2 base (HR) | — | — | — | 176 | 1040 | — | — | — | — |
| scaling slope base (HR) | — | — | — | 208 | 1056 | — | — | — | — |
| scaling offset base (HR) | — | — | — | 224 | 1064 | — | — | — | — |
| scaling mode base (HR) | — | — | — | 136 | 284 | — | — | — | — |
| work-register base (HR) | 2920 | 2920 | 2920 | — | — | — | — | — | — |
)";

}  // namespace zvsim
