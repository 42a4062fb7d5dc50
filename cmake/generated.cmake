# Generated sources are added here.
