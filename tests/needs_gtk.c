/* A native library of an application that needs GTK 3, as SWT's and JavaFX's do: one call keeps
   the library named among the ones it needs. */
void gtk_init(int* argc, char*** argv);

__attribute__((visibility("default"))) void needs_gtk_start(void) {
  gtk_init(0, 0);
}
