package example;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.GradientPaint;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Ellipse2D;
import java.awt.geom.Path2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.StringReader;
import java.io.StringWriter;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.text.DecimalFormat;
import java.text.MessageFormat;
import java.time.Duration;
import java.time.LocalDate;
import java.time.ZoneId;
import java.time.ZonedDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.function.Function;
import java.util.logging.Logger;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.zip.GZIPInputStream;
import java.util.zip.GZIPOutputStream;
import javax.swing.DefaultListModel;
import javax.swing.JButton;
import javax.swing.JCheckBox;
import javax.swing.JComboBox;
import javax.swing.JList;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JPanel;
import javax.swing.JProgressBar;
import javax.swing.JScrollPane;
import javax.swing.JSlider;
import javax.swing.JSplitPane;
import javax.swing.JTabbedPane;
import javax.swing.JTable;
import javax.swing.JTextArea;
import javax.swing.JTextField;
import javax.swing.JTree;
import javax.swing.UIManager;
import javax.swing.table.DefaultTableModel;
import javax.swing.tree.DefaultMutableTreeNode;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.transform.OutputKeys;
import javax.xml.transform.Transformer;
import javax.xml.transform.TransformerFactory;
import javax.xml.transform.dom.DOMSource;
import javax.xml.transform.stream.StreamResult;
import javax.xml.transform.stream.StreamSource;
import javax.xml.xpath.XPathConstants;
import javax.xml.xpath.XPathFactory;
import org.w3c.dom.Document;
import org.w3c.dom.NodeList;

/**
 * A program that starts the way a desktop application starts: it loads a few thousand of the
 * runtime's classes (Swing components and their look and feel, Java 2D, XML, streams and lambdas,
 * reflection, time, text, concurrency) and does a little work with each. Its output depends only
 * on its input, so that runs can be compared line by line. The last line is "heavy: done", and the
 * program then ends the process.
 */
public final class ClassHeavy {
    private ClassHeavy() {}

    public static void main(String[] args) throws Exception {
        System.setProperty("java.awt.headless", "true");
        Map<String, String> results = new TreeMap<>();
        results.put("swing", swing());
        results.put("java2d", java2d());
        results.put("xml", xml());
        results.put("streams", streams());
        results.put("reflection", reflection());
        results.put("text", text());
        results.put("concurrency", concurrency());
        results.put("zip", zip());
        results.forEach((name, value) -> System.out.println("heavy." + name + "=" + value));
        System.out.println("heavy: done");
        System.out.flush();
        // The components above started the AWT event thread, which would keep the process alive
        // for a second more after main; a command-line program ends here.
        System.exit(0);
    }

    // Components are made and filled but never laid out or painted, so no font is needed.
    private static String swing() {
        JPanel panel = new JPanel();
        DefaultTableModel model = new DefaultTableModel(new Object[] {"name", "value"}, 0);
        for (int i = 0; i < 50; i++) {
            model.addRow(new Object[] {"row" + i, i * i});
        }
        JTable table = new JTable(model);
        table.setAutoCreateRowSorter(true);
        DefaultMutableTreeNode root = new DefaultMutableTreeNode("root");
        for (int i = 0; i < 10; i++) {
            DefaultMutableTreeNode child = new DefaultMutableTreeNode("child" + i);
            child.add(new DefaultMutableTreeNode("leaf" + i));
            root.add(child);
        }
        JTree tree = new JTree(root);
        DefaultListModel<String> items = new DefaultListModel<>();
        for (int i = 0; i < 20; i++) {
            items.addElement("item" + i);
        }
        JList<String> list = new JList<>(items);
        JTabbedPane tabs = new JTabbedPane();
        tabs.addTab("table", new JScrollPane(table));
        tabs.addTab("tree", new JScrollPane(tree));
        tabs.addTab("list", new JScrollPane(list));
        JTextArea area = new JTextArea("some text\non two lines");
        tabs.addTab("text", new JSplitPane(JSplitPane.HORIZONTAL_SPLIT, area, new JTextField("x")));
        panel.add(tabs);
        panel.add(new JButton("ok"));
        panel.add(new JCheckBox("check", true));
        panel.add(new JComboBox<>(new String[] {"a", "b", "c"}));
        panel.add(new JSlider(0, 100, 40));
        panel.add(new JProgressBar(0, 10));
        JMenuBar bar = new JMenuBar();
        JMenu menu = new JMenu("File");
        menu.add(new JMenuItem("Open"));
        menu.add(new JMenuItem("Save"));
        bar.add(menu);
        return UIManager.getLookAndFeel().getName() + "," + table.getRowCount() + ","
                + tree.getRowCount() + "," + list.getModel().getSize() + "," + tabs.getTabCount()
                + "," + panel.getComponentCount() + "," + area.getLineCount();
    }

    private static String java2d() {
        BufferedImage image = new BufferedImage(200, 120, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setPaint(new GradientPaint(0, 0, Color.BLUE, 200, 120, Color.ORANGE));
        g.fillRect(0, 0, 200, 120);
        g.setColor(Color.WHITE);
        g.setStroke(new BasicStroke(3f));
        g.draw(new Ellipse2D.Double(20, 20, 80, 60));
        Path2D path = new Path2D.Double();
        path.moveTo(110, 100);
        path.curveTo(130, 10, 170, 10, 190, 100);
        g.draw(path);
        g.dispose();
        long sum = 0;
        for (int y = 0; y < image.getHeight(); y += 7) {
            for (int x = 0; x < image.getWidth(); x += 7) {
                sum += image.getRGB(x, y) & 0xffffffL;
            }
        }
        return Long.toString(sum);
    }

    private static String xml() throws Exception {
        StringBuilder source = new StringBuilder("<catalog>");
        for (int i = 0; i < 30; i++) {
            source.append("<book id=\"").append(i).append("\"><title>Book ").append(i)
                    .append("</title><price>").append(10 + i % 7).append("</price></book>");
        }
        source.append("</catalog>");
        Document document = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(new ByteArrayInputStream(source.toString().getBytes(StandardCharsets.UTF_8)));
        NodeList cheap = (NodeList) XPathFactory.newInstance().newXPath()
                .evaluate("/catalog/book[price < 12]/title", document, XPathConstants.NODESET);
        String stylesheet = "<xsl:stylesheet version=\"1.0\""
                + " xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                + "<xsl:template match=\"/\"><total><xsl:value-of select=\"sum(//price)\"/></total>"
                + "</xsl:template></xsl:stylesheet>";
        Transformer transform = TransformerFactory.newInstance()
                .newTransformer(new StreamSource(new StringReader(stylesheet)));
        transform.setOutputProperty(OutputKeys.OMIT_XML_DECLARATION, "yes");
        StringWriter total = new StringWriter();
        transform.transform(new DOMSource(document), new StreamResult(total));
        return cheap.getLength() + "," + total;
    }

    private static String streams() {
        Map<Boolean, Long> parts = IntStream.rangeClosed(1, 2000).boxed()
                .collect(Collectors.partitioningBy(i -> i % 3 == 0, Collectors.counting()));
        String words = Arrays.stream("the quick brown fox jumps over the lazy dog".split(" "))
                .distinct().sorted(Comparator.comparing(String::length).thenComparing(Function.identity()))
                .map(w -> w.toUpperCase(Locale.ROOT)).collect(Collectors.joining("-"));
        double average = IntStream.range(0, 1000).parallel().mapToDouble(Math::sqrt).average().orElse(0);
        return parts + "," + words + "," + new DecimalFormat("0.000").format(average);
    }

    // Every public method of a few hundred classes of the runtime, counted by its modifiers.
    private static String reflection() throws Exception {
        String[] names = {"java.util.ArrayList", "java.util.HashMap", "java.lang.String",
            "java.lang.StringBuilder", "java.io.File", "java.nio.file.Files", "java.net.URL",
            "java.util.concurrent.ConcurrentSkipListMap", "java.time.Instant",
            "javax.swing.JComponent", "java.awt.Container", "java.beans.Introspector",
            "java.util.logging.LogManager", "java.sql.Timestamp", "java.util.Scanner"};
        int methods = 0;
        int statics = 0;
        for (String name : names) {
            Class<?> type = Class.forName(name);
            for (Method method : type.getMethods()) {
                methods++;
                if (Modifier.isStatic(method.getModifiers())) {
                    statics++;
                }
            }
        }
        List<String> beans = new ArrayList<>();
        for (java.beans.PropertyDescriptor property
                : java.beans.Introspector.getBeanInfo(JButton.class).getPropertyDescriptors()) {
            beans.add(property.getName());
        }
        return methods + "," + statics + "," + beans.size();
    }

    private static String text() throws Exception {
        ZonedDateTime time = ZonedDateTime.of(2026, 12, 31, 4, 0, 0, 0, ZoneId.of("Europe/Paris"));
        String date = DateTimeFormatter.ISO_OFFSET_DATE_TIME.format(time);
        String message = MessageFormat.format("{0} has {1,number,integer} days",
                "2026", LocalDate.of(2026, 1, 1).lengthOfYear());
        boolean matches = Pattern.compile("^[a-z]+(\\d{2,})$").matcher("build2026").matches();
        BigInteger factorial = IntStream.rangeClosed(1, 40).mapToObj(BigInteger::valueOf)
                .reduce(BigInteger.ONE, BigInteger::multiply);
        byte[] digest = MessageDigest.getInstance("SHA-256")
                .digest(factorial.toString().getBytes(StandardCharsets.UTF_8));
        URI uri = URI.create("https://example.com/a/b/../c?q=1").normalize();
        Logger.getLogger("example.heavy").fine("not shown");
        return date + "," + message + "," + matches + "," + String.format("%02x%02x", digest[0], digest[1])
                + "," + uri.getPath() + "," + new BigDecimal("1.10").add(new BigDecimal("2.205"))
                + "," + Duration.ofMinutes(135);
    }

    private static String concurrency() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        ConcurrentHashMap<Integer, Integer> squares = new ConcurrentHashMap<>();
        List<CompletableFuture<Void>> futures = new ArrayList<>();
        for (int i = 0; i < 40; i++) {
            int n = i;
            futures.add(CompletableFuture.runAsync(() -> squares.put(n, n * n), pool));
        }
        CompletableFuture.allOf(futures.toArray(new CompletableFuture[0])).get();
        pool.shutdown();
        return Integer.toString(squares.values().stream().mapToInt(Integer::intValue).sum());
    }

    private static String zip() throws Exception {
        ByteArrayOutputStream packed = new ByteArrayOutputStream();
        try (GZIPOutputStream out = new GZIPOutputStream(packed)) {
            out.write("hello ".repeat(500).getBytes(StandardCharsets.UTF_8));
        }
        try (GZIPInputStream in = new GZIPInputStream(new ByteArrayInputStream(packed.toByteArray()))) {
            return Integer.toString(in.readAllBytes().length);
        }
    }
}
