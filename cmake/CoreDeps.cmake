# Libraries and generated sources the core needs (embedded assets, the verifier).
