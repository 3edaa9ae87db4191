/*
 * Defines IDI_LANDU, the numeric resource identifier 1, for the program.
 */
#pragma once
#define IDI_LANDU 1
