package example;

import java.lang.management.ManagementFactory;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The example application: prints what the launcher handed it, one item per line as
 * "name=value", so that a person can read it and a script or test can grep it. The last line,
 * "example: done", tells a caller that the output is complete.
 */
public final class Main {
    private static final String[] PROPERTIES = {
        "java.home", "java.version", "java.class.path", "java.library.path", "user.dir",
        "user.home", "LibraryDirectory", "DocumentsDirectory", "ApplicationSupportDirectory",
        "CachesDirectory", "SandboxEnabled",
    };

    private Main() {}

    public static void main(String[] args) {
        System.out.println("example: " + System.getProperty("example.greeting", "Hello")
                + " from the example application");
        for (String name : PROPERTIES) {
            item(name, System.getProperty(name));
        }
        // The bundle's own -D options: every property under "example.", in name order.
        Map<String, String> own = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames()) {
            if (name.startsWith("example.")) {
                own.put(name, System.getProperty(name));
            }
        }
        own.forEach(Main::item);
        // Variables the application reads, to show the launcher's $APP_ROOT expansion.
        new TreeMap<>(System.getenv()).forEach((name, value) -> {
            if (name.startsWith("EXAMPLE_")) {
                item("env." + name, value);
            }
        });
        list("arg", List.of(args));
        list("jvm.arg", ManagementFactory.getRuntimeMXBean().getInputArguments());
        System.out.println("example: done");
        System.out.flush();
    }

    private static void list(String prefix, List<String> values) {
        item(prefix + ".count", Integer.toString(values.size()));
        for (int i = 0; i < values.size(); i++) {
            item(prefix + "." + i, values.get(i));
        }
    }

    /** One line per item; a line break or backslash inside a value is escaped to keep it one line. */
    private static void item(String name, String value) {
        if (value == null) {
            System.out.println(name + " (unset)");
            return;
        }
        String escaped = value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
        System.out.println(name + "=" + escaped);
    }
}
