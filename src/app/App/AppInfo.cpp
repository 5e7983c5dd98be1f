// The app library; its classes live in the folders beside this one.
