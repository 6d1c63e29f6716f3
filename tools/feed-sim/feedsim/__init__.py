"""Feed simulator: plays a DJ gateway's BRV feed on loopback for tests and demos."""
