#pragma once
// Start-up call: the data module prints the confirmation of a basket moved to a patient on
// the company's fiscal printer.

void zainstaluj_potwierdzenie_na_pokoj();
