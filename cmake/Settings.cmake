# Build settings a release build sets for itself (see docs/release-settings.md).
# Filled in by the configuration pieces; kept in one place so a release engineer
# finds every knob here.
