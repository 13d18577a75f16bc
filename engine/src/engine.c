/* The engine's entry points live in this folder. */
